// The fake backend of both account providers (tools/fake-backend) for the
// real-window tests: started on free ports of 127.0.0.1, scripted and read
// through its control endpoints, stopped by the test. The app reaches each
// provider through a relay of its own, which a test can cut (the port then
// refuses connections, as a backend out of reach does) and restore at the
// same address, the fake keeping what it knows.
import net from 'node:net';
import path from 'node:path';
import readline from 'node:readline';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const SERVER = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../tools/fake-backend/server.mjs');

/** A TCP relay on 127.0.0.1 to `target` (a port), with cut() and restore(). */
async function startRelay(target) {
  let server = null;
  let port = 0;
  const sockets = new Set();
  const open = () =>
    new Promise((resolve, reject) => {
      server = net.createServer((client) => {
        const upstream = net.connect(target, '127.0.0.1');
        const end = () => {
          client.destroy();
          upstream.destroy();
        };
        for (const s of [client, upstream]) {
          sockets.add(s);
          s.on('error', end);
          s.on('close', () => (sockets.delete(s), end()));
        }
        client.pipe(upstream).pipe(client);
      });
      server.once('error', reject);
      server.listen(port, '127.0.0.1', () => {
        port = server.address().port;
        resolve();
      });
    });
  await open();
  const close = () =>
    new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(() => resolve());
    });
  return { url: () => `http://127.0.0.1:${port}`, cut: close, restore: open, stop: close };
}

/**
 * Starts the fake backend; answers {urls: {olvo, dravo}, env (the app's
 * QUORVEL_API_* variables), control(method, path, body), log(),
 * cut(provider), restore(provider), stop()}.
 */
export async function startFakeBackend() {
  const proc = spawn(process.execPath, [SERVER, '--olvo-port', '0', '--dravo-port', '0', '--quiet'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const first = await new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: proc.stdout });
    const timer = setTimeout(() => reject(new Error('the fake backend did not start')), 10000);
    rl.once('line', (line) => {
      clearTimeout(timer);
      resolve(line);
    });
    proc.once('exit', (code) => reject(new Error(`the fake backend ended (${code})`)));
  });
  const direct = JSON.parse(first);
  const relays = {};
  for (const [provider, url] of Object.entries(direct)) relays[provider] = await startRelay(Number(new URL(url).port));
  const urls = { olvo: relays.olvo.url(), dravo: relays.dravo.url() };
  async function control(method, p, body) {
    const r = await fetch(direct.dravo + '/_fake/' + p, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    const answer = await r.json();
    if (!r.ok) throw new Error(`fake backend ${p}: ${JSON.stringify(answer)}`);
    return answer;
  }
  return {
    urls,
    env: { QUORVEL_API_OLVO: urls.olvo, QUORVEL_API_DRAVO: urls.dravo },
    control,
    log: () => control('GET', 'log'),
    cut: (provider) => relays[provider].cut(),
    restore: (provider) => relays[provider].restore(),
    stop: async () => {
      for (const relay of Object.values(relays)) await relay.stop();
      await new Promise((resolve) => {
        if (proc.exitCode != null) return resolve();
        proc.once('exit', resolve);
        proc.kill('SIGTERM');
      });
    },
  };
}
