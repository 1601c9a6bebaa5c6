// The command channel of the interop scripts: one JSON command per line on
// standard input, each answered with one JSON line that carries its "id".

const readline = await import('node:readline')

export function reply (message) {
  process.stdout.write(JSON.stringify(message) + '\n')
}

// Answers each line with commands[request.cmd](request); `onClose` runs when standard input closes.
export function serveCommands (commands, onClose) {
  const lines = readline.createInterface({ input: process.stdin })
  lines.on('line', async (line) => {
    let request
    try {
      request = JSON.parse(line)
    } catch {
      reply({ ok: false, error: 'not JSON: ' + line })
      return
    }
    const handler = commands[request.cmd]
    if (!handler) {
      reply({ id: request.id, ok: false, error: 'unknown command ' + request.cmd })
      return
    }
    try {
      reply({ id: request.id, ok: true, ...(await handler(request)) })
    } catch (err) {
      reply({ id: request.id, ok: false, error: String(err?.message ?? err) })
    }
  })
  lines.on('close', onClose)
}
