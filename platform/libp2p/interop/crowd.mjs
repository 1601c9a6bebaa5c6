// Many stock js-libp2p peers in one Node.js process, for the tests and
// benchmarks that load a node with other peers' connections and streams.
//
//   node crowd.mjs --count 130 [--from 127.0.0.1,127.0.0.2] [--lifetime 60] [--ping-every 10000]
//
// Each peer is what peer.mjs builds with identify and ping: TCP, Noise,
// Yamux, a fresh identity, and the stack's connection monitor, which pings
// every connection every 10 s as it ships (--ping-every, in ms, makes it
// more often, so that a short test sees that traffic). Peer i dials from the
// i-th address of --from, in turn (the system's choice without it). None
// listens. It prints
// {"event":"ready","peers":[…]} and then takes one JSON command per line on
// standard input, answering each with one JSON line that carries its "id":
//
//   {"cmd":"dial","addr":…}        every peer dials the address once, four at a time (as
//                                  peers that join one after another; a node lets one
//                                  address have only a few handshakes under way);
//                                  "connected" counts them
//   {"cmd":"hold","addr":…,"protocol":…,"each":4}
//                                  every peer opens `each` streams on the protocol and
//                                  never reads them; one that ends is opened again
//                                  ("opened" counts them, "reopened" the second tries)
//   {"cmd":"fill","addr":…,"protocol":…,"each":250,"bytes":262144,"timeout":10000}
//                                  every peer connects, then opens `each` streams and
//                                  writes `bytes` on each, never reading or closing them;
//                                  a dial or stream not open within `timeout` ms fails
//   {"cmd":"status"}               streams held now, reopened so far, connections open
//   {"cmd":"release"}              aborts every stream and stops re-opening
//   {"cmd":"hangup"}               every peer closes its connections
//   {"cmd":"exit"}
//
// It exits when standard input closes, on exit, or after --lifetime seconds.

const { createLibp2p } = await import('libp2p')
const { tcp } = await import('@libp2p/tcp')
const { noise } = await import('@chainsafe/libp2p-noise')
const { yamux } = await import('@chainsafe/libp2p-yamux')
const { identify } = await import('@libp2p/identify')
const { ping } = await import('@libp2p/ping')
const { multiaddr } = await import('@multiformats/multiaddr')
const { option, reply, serveCommands } = await import('./commands.mjs')

const count = Number(option('--count', '130'))
const lifetime = Number(option('--lifetime', '60'))
const pingEvery = Number(option('--ping-every', '10000'))
const from = option('--from', '').split(',').filter((a) => a !== '')

const lifetimeTimer = setTimeout(() => exit(3), lifetime * 1000)

const peers = await Promise.all(Array.from({ length: count }, (_, i) => createLibp2p({
  addresses: { listen: [] },
  // net.connect takes the source address from here.
  transports: [tcp(from.length > 0 ? { dialOpts: { localAddress: from[i % from.length] } } : {})],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
  connectionMonitor: { pingInterval: pingEvery },
  services: { identify: identify(), ping: ping() }
})))

// Streams kept open, and whether ended ones are opened again.
const held = new Set()
let holding = false
let reopened = 0

function keep (stream) {
  held.add(stream)
  return stream
}

async function openHeld (peer, addr, protocol) {
  const stream = keep(await peer.dialProtocol(multiaddr(addr), protocol, { signal: AbortSignal.timeout(10000), maxOutboundStreams: 1024 }))
  stream.addEventListener('close', () => {
    held.delete(stream)
    if (!holding) return
    reopened++
    // A moment's pause, as a peer that retries would take.
    setTimeout(() => { if (holding) openHeld(peer, addr, protocol).catch(() => {}) }, 20)
  })
  return stream
}

async function send (stream, bytes) {
  if (!stream.send(bytes)) await stream.onDrain()
}

async function settled (promises) {
  let done = 0
  for (const outcome of await Promise.allSettled(promises)) done += outcome.status === 'fulfilled' ? 1 : 0
  return done
}

const commands = {
  async dial ({ addr }) {
    let connected = 0
    for (let at = 0; at < peers.length; at += 4) {
      connected += await settled(peers.slice(at, at + 4).map((p) => p.dial(multiaddr(addr), { signal: AbortSignal.timeout(10000) })))
    }
    return { connected }
  },
  async hold ({ addr, protocol, each }) {
    holding = true
    const opened = await settled(peers.flatMap((p) => Array.from({ length: each }, () => openHeld(p, addr, protocol))))
    return { opened }
  },
  async fill ({ addr, protocol, each, bytes, timeout = 10000 }) {
    // Connected first: a handshake would otherwise wait behind the windows of the streams already open.
    await settled(peers.map((p) => p.dial(multiaddr(addr), { signal: AbortSignal.timeout(timeout) })))
    const one = async (peer) => {
      const stream = keep(await peer.dialProtocol(multiaddr(addr), protocol, { signal: AbortSignal.timeout(timeout), maxOutboundStreams: 1024 }))
      stream.addEventListener('close', () => held.delete(stream))
      // Not awaited past the window: what the other side never reads stays unsent.
      send(stream, new Uint8Array(bytes).fill(0x5a)).catch(() => {})
    }
    const opened = await settled(peers.flatMap((p) => Array.from({ length: each }, () => one(p))))
    return { opened }
  },
  async status () {
    const connections = peers.reduce((n, p) => n + p.getConnections().length, 0)
    return { held: held.size, reopened, connections }
  },
  async release () {
    holding = false
    for (const stream of [...held]) stream.abort(new Error('released'))
    held.clear()
    return {}
  },
  async hangup () {
    holding = false
    await Promise.allSettled(peers.flatMap((p) => p.getConnections().map((c) => c.close())))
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
  holding = false
  clearTimeout(lifetimeTimer)
  await Promise.allSettled(peers.map((p) => p.stop()))
  process.exit(code)
}

await serveCommands(commands, () => exit(0))

reply({ event: 'ready', peers: peers.map((p) => p.peerId.toString()) })
