// The fake backend of both account providers (tools/fake-backend) for the
// real-window tests: started on free ports of 127.0.0.1, scripted and read
// through its control endpoints, stopped by the test.
import path from 'node:path';
import readline from 'node:readline';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const SERVER = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../tools/fake-backend/server.mjs');

/**
 * Starts the fake backend; answers {urls: {olvo, dravo}, env (the app's
 * QUORVEL_API_* variables), control(method, path, body), log(), stop()}.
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
  const urls = JSON.parse(first);
  async function control(method, p, body) {
    const r = await fetch(urls.dravo + '/_fake/' + p, {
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
    stop: () =>
      new Promise((resolve) => {
        if (proc.exitCode != null) return resolve();
        proc.once('exit', resolve);
        proc.kill('SIGTERM');
      }),
  };
}
