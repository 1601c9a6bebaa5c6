// The line protocol the interop scripts share: one JSON request a line on
// standard input, {"cmd":…,"id":…}, answered by one JSON line on standard
// output with the same id and ok true (plus the handler's fields) or ok false
// and an error.

export function option (name, fallback) {
  const at = process.argv.indexOf(name)
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback
}

export function reply (message) {
  process.stdout.write(JSON.stringify(message) + '\n')
}

// Answers each request with its command's handler; calls onClose once
// standard input closes.
export async function serveCommands (commands, onClose) {
  const readline = await import('node:readline')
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
