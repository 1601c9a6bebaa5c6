// A js-libp2p peer for the interop tests and benchmarks: TCP, Noise, Yamux.
//
//   node peer.mjs [--host 127.0.0.1] [--lifetime 60] [--no-listen] [--dht] [--autonat] [--mdns]
//                 [--relay | --relay-refuse | --silent-relay] [--circuits]
//                 [--listen-via <relay address>/p2p-circuit] [--dcutr]
//
// It listens on --host (a namespace's own address under `ip netns exec`),
// prints {"event":"ready","peer":…,"addrs":[…]} and then takes one JSON
// command per line on standard input, answering each with one JSON line that
// carries the command's "id". It exits when standard input closes, on
// {"cmd":"exit"}, or after --lifetime seconds, whichever comes first.
//
// Protocols served: "/vormo/echo/1.0.0" (sends back every byte until the
// other side closes) and "/vormo/sink/1.0.0" (counts bytes until the other
// side closes, then answers the count as 8 big-endian bytes). With --dht it
// also runs identify, ping and the Kademlia DHT in server mode, keeping
// loopback addresses; as the stack ships, its routing table takes a peer only
// once that peer answers a ping. With --autonat it runs identify and an
// AutoNAT server and client. With --mdns it finds peers on the local network.
//
// Relaying: --relay serves circuit relay v2 (hop and stop), --relay-refuse
// serves it but refuses every reservation, --silent-relay takes hop streams
// and never answers. --circuits dials through relays, --listen-via also
// reserves on the relay it names (it is in "addrs" once granted), --dcutr
// upgrades relayed connections. The test protocols run on relayed
// (limited) connections too.
//
// After {"cmd":"serveSobre","hex":…} it also serves "/vormo/sobre/1.0.0":
// every stream gets those bytes as one frame (4-byte big-endian length, then
// the bytes). {"cmd":"addProvider","addr":…,"key":…} writes one Kademlia
// ADD_PROVIDER message, built here by hand, naming this peer and its listen
// addresses as provider of the raw key bytes (hex).

const { createLibp2p } = await import('libp2p')
const { tcp } = await import('@libp2p/tcp')
const { noise } = await import('@chainsafe/libp2p-noise')
const { yamux } = await import('@chainsafe/libp2p-yamux')
const { multiaddr } = await import('@multiformats/multiaddr')
const { generateKeyPairFromSeed, publicKeyToProtobuf } = await import('@libp2p/crypto/keys')
const { peerIdFromPrivateKey, peerIdFromString } = await import('@libp2p/peer-id')
const { option, reply, serveCommands } = await import('./commands.mjs')
const { identify } = await import('@libp2p/identify')
const { ping } = await import('@libp2p/ping')
const { mdns } = await import('@libp2p/mdns')
const { kadDHT, passthroughMapper } = await import('@libp2p/kad-dht')
const { CID } = await import('multiformats/cid')
const { autoNAT } = await import('@libp2p/autonat')
// The package's own message codec, which it does not export by name.
const { Message: AutonatMessage } = await import(new URL('./node_modules/@libp2p/autonat/dist/src/pb/index.js', import.meta.url))
const { circuitRelayServer, circuitRelayTransport } = await import('@libp2p/circuit-relay-v2')
const { dcutr } = await import('@libp2p/dcutr')

const ECHO = '/vormo/echo/1.0.0'
const SINK = '/vormo/sink/1.0.0'

const host = option('--host', '127.0.0.1')
const lifetime = Number(option('--lifetime', '60'))
const listen = !process.argv.includes('--no-listen')
const dht = process.argv.includes('--dht')
const autonatOn = process.argv.includes('--autonat')
const flag = (name) => process.argv.includes(name)
const relayServing = flag('--relay') || flag('--relay-refuse')
const listenVia = option('--listen-via', null)
const circuits = flag('--circuits') || listenVia != null
const holePunching = flag('--dcutr')
const HOP = '/libp2p/circuit/relay/0.2.0/hop'
const KAD = '/ipfs/kad/1.0.0'
const AUTONAT = '/libp2p/autonat/1.0.0'

const lifetimeTimer = setTimeout(() => exit(3), lifetime * 1000)

function toHex (bytes) { return Buffer.from(bytes).toString('hex') }
function fromHex (text) { return Uint8Array.from(Buffer.from(text, 'hex')) }

// The test pattern both sides compute: byte i of a transfer.
function patternByte (i) { return (i * 131 + (i >>> 9)) & 0xff }
function fillPattern (chunk, offset) {
  for (let i = 0; i < chunk.length; i++) chunk[i] = patternByte(offset + i)
  return chunk
}

function bytesOf (data) { return data instanceof Uint8Array ? data : data.subarray() }

async function send (stream, bytes) {
  if (!stream.send(bytes)) await stream.onDrain()
}

const services = {}
if (dht || autonatOn || relayServing || circuits || holePunching) services.identify = identify()
if (dht) {
  services.ping = ping()
  services.dht = kadDHT({ protocol: KAD, clientMode: false, peerInfoMapper: passthroughMapper })
}
if (relayServing) {
  services.relay = circuitRelayServer({ reservations: flag('--relay-refuse') ? { maxReservations: 0 } : {} })
}
if (holePunching) services.dcutr = dcutr()
if (autonatOn) services.autonat = autoNAT({ startupDelay: 100 })

const listenAddrs = listen ? [`/ip4/${host}/tcp/0`] : []
if (listenVia != null) listenAddrs.push(listenVia)
const node = await createLibp2p({
  addresses: { listen: listenAddrs },
  transports: circuits ? [tcp(), circuitRelayTransport()] : [tcp()],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
  peerDiscovery: flag('--mdns') ? [mdns()] : [],
  connectionManager: { inboundConnectionThreshold: 1000 },
  services
})

// Hop streams held open and never answered.
const silenced = []
if (flag('--silent-relay')) await node.handle(HOP, (stream) => { silenced.push(stream) })

await node.handle(ECHO, async (stream) => {
  try {
    for await (const data of stream) await send(stream, bytesOf(data))
    await stream.close()
  } catch (err) {
    stream.abort(err)
  }
}, { maxInboundStreams: 64, runOnLimitedConnection: true })

await node.handle(SINK, async (stream) => {
  try {
    let count = 0
    for await (const data of stream) count += data.byteLength
    const answer = new Uint8Array(8)
    new DataView(answer.buffer).setBigUint64(0, BigInt(count))
    await send(stream, answer)
    await stream.close()
  } catch (err) {
    stream.abort(err)
  }
}, { maxInboundStreams: 64, runOnLimitedConnection: true })

// Sends `size` pattern bytes on an echo stream while reading them back; true when every byte returns as sent.
async function echoRoundTrip (stream, size) {
  const chunkSize = 64 * 1024
  const writer = (async () => {
    for (let at = 0; at < size; at += chunkSize) {
      await send(stream, fillPattern(new Uint8Array(Math.min(chunkSize, size - at)), at))
    }
    await stream.close()
  })()
  let received = 0
  let intact = true
  for await (const data of stream) {
    const bytes = bytesOf(data)
    for (let i = 0; i < bytes.length && intact; i++) {
      if (bytes[i] !== patternByte(received + i)) intact = false
    }
    received += bytes.length
  }
  await writer
  return { received, intact: intact && received === size }
}

// Sends `size` bytes to a sink and waits for its count.
async function sinkTransfer (stream, size) {
  const chunk = fillPattern(new Uint8Array(64 * 1024), 0)
  for (let at = 0; at < size; at += chunk.length) {
    await send(stream, at + chunk.length <= size ? chunk : chunk.subarray(0, size - at))
  }
  await stream.close()
  const parts = []
  for await (const data of stream) parts.push(bytesOf(data).slice())
  const all = Buffer.concat(parts)
  return all.length === 8 ? Number(all.readBigUInt64BE(0)) : -1
}

function varint (n) {
  const out = []
  while (n >= 0x80) { out.push((n & 0x7f) | 0x80); n = Math.floor(n / 128) }
  out.push(n)
  return Uint8Array.from(out)
}

// Length-prefixed messages from a stream, one at a time.
function frameReader (stream) {
  const source = stream[Symbol.asyncIterator]()
  let buffer = new Uint8Array(0)
  return async function next () {
    for (;;) {
      let length = 0; let shift = 0; let at = 0
      for (; at < buffer.length; at++) {
        length += (buffer[at] & 0x7f) * 2 ** shift
        shift += 7
        if ((buffer[at] & 0x80) === 0) break
      }
      if (at < buffer.length && buffer.length >= at + 1 + length) {
        const frame = buffer.slice(at + 1, at + 1 + length)
        buffer = buffer.slice(at + 1 + length)
        return frame
      }
      const { value, done } = await source.next()
      if (done) return null
      buffer = Buffer.concat([buffer, bytesOf(value)])
    }
  }
}

function keyOf (hex) { return CID.decode(fromHex(hex)) }

const SOBRE = '/vormo/sobre/1.0.0'
let sobre = null
// Streams holdStreams keeps open.
const held = []

function frameOf (bytes) {
  const prefix = new Uint8Array(4)
  new DataView(prefix.buffer).setUint32(0, bytes.length)
  return Buffer.concat([prefix, bytes])
}

// Protocol-buffer pieces: a varint field and a length-delimited one.
function pbVarint (field, value) { return Buffer.concat([varint(field << 3), varint(value)]) }
function pbBytes (field, bytes) { return Buffer.concat([varint((field << 3) | 2), varint(bytes.length), bytes]) }

// Message { type = 1, key = 2, providerPeers = 9 }, Peer { id = 1, addrs = 2 }; ADD_PROVIDER is type 2.
function addProviderMessage (key) {
  const peer = Buffer.concat([
    pbBytes(1, node.peerId.toMultihash().bytes),
    ...node.getMultiaddrs().map((ma) => pbBytes(2, ma.bytes))
  ])
  return Buffer.concat([pbVarint(1, 2), pbBytes(2, key), pbBytes(9, peer)])
}

const commands = {
  async dial ({ addr }) {
    const connection = await node.dial(multiaddr(addr), { signal: AbortSignal.timeout(10000) })
    return { peer: connection.remotePeer.toString() }
  },
  async echo ({ addr, bytes }) {
    const stream = await node.dialProtocol(multiaddr(addr), ECHO, { signal: AbortSignal.timeout(10000), runOnLimitedConnection: true })
    const started = performance.now()
    const result = await echoRoundTrip(stream, bytes)
    return { ...result, ms: performance.now() - started }
  },
  async sink ({ addr, bytes }) {
    const stream = await node.dialProtocol(multiaddr(addr), SINK, { signal: AbortSignal.timeout(10000), runOnLimitedConnection: true })
    const started = performance.now()
    const counted = await sinkTransfer(stream, bytes)
    return { counted, ms: performance.now() - started }
  },
  async hangup ({ peer }) {
    await node.hangUp(peerIdFromString(peer))
    return {}
  },
  // The addresses it is reachable at now (a relayed one once its reservation is granted).
  async addrs () {
    return { addrs: node.getMultiaddrs().map((ma) => ma.toString()) }
  },
  async connections ({ peer }) {
    return { count: node.getConnections(peerIdFromString(peer)).length }
  },
  async multiaddr ({ text, hex }) {
    const ma = text !== undefined ? multiaddr(text) : multiaddr(fromHex(hex))
    return { text: ma.toString(), hex: toHex(ma.bytes) }
  },
  async key ({ seed }) {
    const key = await generateKeyPairFromSeed('Ed25519', fromHex(seed))
    const peer = peerIdFromPrivateKey(key)
    return { record: toHex(publicKeyToProtobuf(key.publicKey)), peer: peer.toString(), cid: peer.toCID().toString() }
  },
  async peer ({ text }) {
    const peer = peerIdFromString(text)
    return { peer: peer.toString(), multihash: toHex(peer.toMultihash().bytes) }
  },
  // Announces this peer as a provider of a CID given as hex bytes.
  async provide ({ cid }) {
    const started = performance.now()
    await node.contentRouting.provide(keyOf(cid), { signal: AbortSignal.timeout(20000) })
    return { ms: performance.now() - started }
  },
  async findProviders ({ cid }) {
    const started = performance.now()
    const providers = []
    for await (const event of node.services.dht.findProviders(keyOf(cid), { signal: AbortSignal.timeout(20000) })) {
      if (event.name !== 'PROVIDER') continue
      for (const p of event.providers) providers.push(p.id.toString())
    }
    return { providers: [...new Set(providers)], ms: performance.now() - started }
  },
  // The addresses the DHT finds for a peer.
  async findPeer ({ peer }) {
    const started = performance.now()
    const found = await node.peerRouting.findPeer(peerIdFromString(peer), { signal: AbortSignal.timeout(20000) })
    return { peer: found.id.toString(), addrs: found.multiaddrs.map((ma) => ma.toString()), ms: performance.now() - started }
  },
  // Through the routing of libp2p itself, which asks the DHT.
  async routingFindProviders ({ cid }) {
    const providers = []
    for await (const p of node.contentRouting.findProviders(keyOf(cid), { signal: AbortSignal.timeout(20000) })) {
      providers.push(p.id.toString())
    }
    return { providers: [...new Set(providers)] }
  },
  async inRoutingTable ({ peer }) {
    return { found: (await node.services.dht.routingTable.find(peerIdFromString(peer))) != null }
  },
  // What identify told this peer about another.
  async identified ({ peer }) {
    const stored = await node.peerStore.get(peerIdFromString(peer))
    const text = (name) => {
      const value = stored.metadata.get(name)
      return value == null ? null : new TextDecoder().decode(value)
    }
    return { protocols: stored.protocols, agent: text('AgentVersion'), version: text('ProtocolVersion') }
  },
  // Kademlia messages (hex) written on one stream; "replies" says how many answers to read after each.
  async kad ({ addr, messages, replies }) {
    const stream = await node.dialProtocol(multiaddr(addr), KAD, { signal: AbortSignal.timeout(10000) })
    const next = frameReader(stream)
    const answers = []
    try {
      for (let i = 0; i < messages.length; i++) {
        const bytes = fromHex(messages[i])
        await send(stream, Buffer.concat([varint(bytes.length), bytes]))
        for (let r = 0; r < (replies?.[i] ?? 0); r++) {
          const frame = await next()
          answers.push(frame == null ? null : toHex(frame))
        }
      }
      await stream.close()
    } catch (err) {
      stream.abort(err)
      return { answers, failed: String(err?.message ?? err) }
    }
    return { answers }
  },
  // AutoNAT Dial messages asking to dial `peer` at `addrs`, `count` at once, each on a stream of its own.
  async autonatDial ({ addr, peer, addrs, count }) {
    const request = AutonatMessage.encode({
      type: AutonatMessage.MessageType.DIAL,
      dial: { peer: { id: peerIdFromString(peer).toMultihash().bytes, addrs: addrs.map((a) => multiaddr(a).bytes) } }
    })
    const one = async () => {
      const stream = await node.dialProtocol(multiaddr(addr), AUTONAT, { signal: AbortSignal.timeout(20000) })
      try {
        await send(stream, Buffer.concat([varint(request.length), request]))
        const frame = await frameReader(stream)()
        await stream.close()
        if (frame == null) return { failed: 'no answer' }
        const answer = AutonatMessage.decode(frame).dialResponse ?? {}
        return { status: answer.status, text: answer.statusText, addr: answer.addr == null ? null : multiaddr(answer.addr).toString() }
      } catch (err) {
        stream.abort(err)
        return { failed: String(err?.message ?? err) }
      }
    }
    return { answers: await Promise.all(Array.from({ length: count ?? 1 }, one)) }
  },
  async serveSobre ({ hex }) {
    if (sobre === null) {
      await node.handle(SOBRE, async (stream) => {
        try {
          await send(stream, frameOf(sobre))
          await stream.close()
        } catch (err) {
          stream.abort(err)
        }
      }, { maxInboundStreams: 64 })
    }
    sobre = fromHex(hex)
    return {}
  },
  async addProvider ({ addr, key }) {
    const stream = await node.dialProtocol(multiaddr(addr), KAD, { signal: AbortSignal.timeout(10000) })
    const message = addProviderMessage(fromHex(key))
    await send(stream, Buffer.concat([varint(message.length), message]))
    await stream.close()
    return {}
  },
  // Opens `count` streams on `protocol` at once and keeps them unread, as a
  // reader that stalls would, until releaseStreams.
  async holdStreams ({ addr, protocol, count, waitMs = 10000 }) {
    const opening = Array.from({ length: count }, () =>
      node.dialProtocol(multiaddr(addr), protocol, { signal: AbortSignal.timeout(waitMs) }))
    let opened = 0
    for (const outcome of await Promise.allSettled(opening)) {
      if (outcome.status !== 'fulfilled') continue
      held.push(outcome.value)
      opened++
    }
    return { opened }
  },
  async releaseStreams () {
    for (const stream of held.splice(0)) stream.abort(new Error('released'))
    return {}
  },
  async exit () {
    setImmediate(() => exit(0))
    return {}
  }
}

let exiting = false
async function exit (code) {
  if (exiting) return
  exiting = true
  clearTimeout(lifetimeTimer)
  try { await node.stop() } catch {}
  process.exit(code)
}

await serveCommands(commands, () => exit(0))

reply({
  event: 'ready',
  peer: node.peerId.toString(),
  addrs: node.getMultiaddrs().map((ma) => ma.toString())
})
