// e2e-timeout: 300
// The run command as a newcomer meets it: scripts/run.sh (without its
// installation and build) starts the window with the stand-in of the sign-in
// servers, prints the account to use, and the stand-in ends with the window,
// however that ends. WebKitWebDriver starts the window through a wrapper that
// runs the script; the script becomes the window (it runs it with exec).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { BIN, appEnv, freePort, groupMembers, launch, portOpen, removeTree, sleep, tempFolders } from './lib/app.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const RUN = path.join(ROOT, 'scripts/run.sh');
const STANDIN = 'tools/fake-backend/server.mjs';

let folders, log, wrapper, ports, app;

before(async () => {
  assert.equal(fs.realpathSync(BIN), fs.realpathSync(path.join(ROOT, 'build/quorvel')), 'run.sh runs the window of build/');
  folders = tempFolders();
  log = path.join(folders.root, 'run.log');
  wrapper = path.join(folders.root, 'run-window');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec bash '${RUN}' "$@" 2>>'${log}'\n`, { mode: 0o755 });
  // The test's own "fixed" ports: the machine's 8601 and 8602 may be in use.
  ports = { olvo: await freePort(), dravo: await freePort() };
});
after(async () => {
  await app?.close();
  if (folders) removeTree(folders.root);
});

/** The script's environment: no provider variables unless given. */
const runEnv = (env = {}) => ({
  QUORVEL_API_OLVO: null,
  QUORVEL_API_DRAVO: null,
  QUORVEL_RUN_SKIP_SETUP: 1,
  QUORVEL_RUN_PORTS: `${ports.olvo} ${ports.dravo}`,
  ...env,
});

/** Starts the window through run.sh; answers the script's stand-in line ('' when none). */
async function start(env) {
  await app?.stop();
  fs.writeFileSync(log, '');
  app = await launch({ bin: wrapper, folders, env: runEnv(env) });
  return fs.readFileSync(log, 'utf8').split('\n').find((l) => l.includes('stand-in')) ?? '';
}

/** What `read` answers for a process, or null once it has gone. */
function ofProcess(pid, read) {
  try {
    return read(pid);
  } catch {
    return null;
  }
}
const members = () => groupMembers(app.pgid);
/** The window's process (the script's, which ran it with exec). */
const windowPid = () => members().find((pid) => ofProcess(pid, (p) => fs.readlinkSync(`/proc/${p}/exe`)) === fs.realpathSync(BIN));
/** The stand-ins running in the window's process group. */
const standins = () =>
  members().filter((pid) => ofProcess(pid, (p) => fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0').some((a) => a.endsWith(STANDIN))));
const environ = (pid) =>
  Object.fromEntries(fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
/** Whether `pid` runs (a zombie does not). */
const alive = (pid) => ofProcess(pid, (p) => !/^\d+ \(.*\) Z /.test(fs.readFileSync(`/proc/${p}/stat`, 'utf8'))) ?? false;

async function until(check, what, ms = 10000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (await check()) return;
  assert.fail(`timed out waiting for ${what}`);
}

const loginShown = () => app.waitFor('return !!document.querySelector(".login .card")', { timeout: 15000, what: 'the sign-in screen' });
const homeShown = () =>
  app.waitFor('return !!document.querySelector(".app") && !document.querySelector(".login")', { timeout: 15000, what: 'the home screen' });

/** Signs in at the dravo tab with the account and password the line printed. */
async function signInAsPrinted(line) {
  const [, user, password] = /sign in with (\S+), password (\S+) /.exec(line) ?? [];
  assert.ok(user && password, line);
  await loginShown();
  await app.driver.executeScript('document.querySelector(".tab[data-provider=dravo]").click()');
  for (const [name, value] of [['user', user], ['password', password]]) {
    const field = await app.driver.findElement(By.css(`input[name=${name}]`));
    await field.clear();
    await field.sendKeys(value);
  }
  await app.driver.executeScript('document.querySelector("form button[type=submit]").click()');
  await homeShown();
}

/** Waits until the stand-in `pid` has ended and its ports are closed. */
async function standinGone(pid, what) {
  await until(async () => !alive(pid) && !(await portOpen(ports.olvo)) && !(await portOpen(ports.dravo)), `the stand-in to end ${what}`);
}

test('the window starts with the stand-in, the printed account signs in, and the stand-in ends with the closed window', async () => {
  const line = await start();
  assert.match(line, /^a local stand-in of the sign-in servers is running: sign in with \S+, password \S+ \(/);
  assert.ok(!line.includes('taken'), line);
  const [standin] = standins();
  assert.ok(standin, 'a stand-in runs');
  const env = environ(windowPid());
  assert.equal(env.QUORVEL_API_OLVO, `http://127.0.0.1:${ports.olvo}`);
  assert.equal(env.QUORVEL_API_DRAVO, `http://127.0.0.1:${ports.dravo}`);
  await signInAsPrinted(line);
  await app.screenshot('home');

  execFileSync(process.env.QUORVEL_CLOSE_WINDOW, [String(windowPid())]);
  await until(() => !windowPid(), 'the window to close');
  await standinGone(standin, 'after the window closed');
});

for (const signal of ['SIGKILL', 'SIGTERM']) {
  test(`the next start keeps the sign-in, and the stand-in ends when the script gets ${signal}`, async () => {
    await start();
    // The stand-in on the same ports still accepts the token it gave in an
    // earlier run: the window opens signed in.
    await homeShown();
    const [standin] = standins();
    process.kill(windowPid(), signal);
    await standinGone(standin, `after ${signal}`);
  });
}

test('a second start on the same data folder starts no second stand-in and leaves the first one running', async () => {
  await start();
  await homeShown();
  const [standin] = standins();
  const second = spawnSync('bash', [RUN], { env: await appEnv(folders, { env: runEnv() }), encoding: 'utf8', timeout: 20000 });
  assert.equal(second.status, 0, second.stderr);
  assert.equal(second.stdout + second.stderr, '');
  assert.deepEqual(standins(), [standin]);
  assert.ok(await portOpen(ports.dravo), 'the first stand-in still listens');
  assert.equal((await app.invoke('session_load')).ok?.provider, 'dravo');
});

for (const set of ['QUORVEL_API_DRAVO', 'QUORVEL_API_OLVO']) {
  test(`with ${set} set no stand-in starts and the variables stay as they are`, async () => {
    const url = `http://127.0.0.1:${await freePort()}`;
    const line = await start({ [set]: url });
    assert.equal(line, '');
    assert.deepEqual(standins(), []);
    const env = environ(windowPid());
    const other = set === 'QUORVEL_API_DRAVO' ? 'QUORVEL_API_OLVO' : 'QUORVEL_API_DRAVO';
    assert.equal(env[set], url);
    assert.equal(env[other], undefined);
    assert.ok(!(await portOpen(ports.olvo)) && !(await portOpen(ports.dravo)));
  });
}

test('with the dravo port held by another program, that program receives nothing and the stand-in takes a free port', async () => {
  let connections = 0;
  let bytes = 0;
  const holder = net.createServer((socket) => {
    connections++;
    socket.on('data', (d) => (bytes += d.length));
  });
  await new Promise((resolve) => holder.listen(0, '127.0.0.1', resolve));
  const held = holder.address().port;
  try {
    const line = await start({ QUORVEL_RUN_PORTS: `${ports.olvo} ${held}` });
    const dravo = environ(windowPid()).QUORVEL_API_DRAVO;
    assert.match(dravo, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.notEqual(dravo, `http://127.0.0.1:${held}`);
    assert.ok(line.includes(`(port ${held} is taken: dravo at ${dravo}, a sign-in lasts for this run only): `), line);
    await signInAsPrinted(line);
    assert.deepEqual({ connections, bytes }, { connections: 0, bytes: 0 });
  } finally {
    await new Promise((resolve) => holder.close(resolve));
  }
});

test("the build's own backend addresses start no stand-in; placeholders under .invalid do", async () => {
  // A copy of the script whose build/ holds a stand-in of the window that
  // prints the provider variables it was given; the window has gone.
  await app.stop();
  const tree = path.join(folders.root, 'tree');
  fs.mkdirSync(path.join(tree, 'build'), { recursive: true });
  fs.cpSync(path.join(ROOT, 'scripts'), path.join(tree, 'scripts'), { recursive: true });
  fs.cpSync(path.join(ROOT, 'tools/fake-backend'), path.join(tree, 'tools/fake-backend'), { recursive: true });
  fs.writeFileSync(path.join(tree, 'build/quorvel'), '#!/bin/sh\nenv | grep ^QUORVEL_API_ | sort\n', { mode: 0o755 });
  const cases = [
    ['https://api.olvo.invalid', 'https://api.dravo.invalid', true],
    ['https://API.Olvo.INVALID', 'https://invalid:8443', true],
    ['https://api.olvo.example', 'https://api.dravo.invalid', false],
    ['https://api.olvo.invalid', 'https://invalid.example', false],
  ];
  for (const [olvo, dravo, standin] of cases) {
    fs.writeFileSync(path.join(tree, 'build/CMakeCache.txt'), `QUORVEL_DEFAULT_API_DRAVO:STRING=${dravo}\nQUORVEL_DEFAULT_API_OLVO:STRING=${olvo}\n`);
    const r = spawnSync('bash', [path.join(tree, 'scripts/run.sh')], { env: await appEnv(folders, { env: runEnv() }), encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 0, r.stderr);
    const want = standin ? `QUORVEL_API_DRAVO=http://127.0.0.1:${ports.dravo}\nQUORVEL_API_OLVO=http://127.0.0.1:${ports.olvo}\n` : '';
    assert.equal(r.stdout, want, `${olvo} ${dravo}`);
    assert.equal(r.stderr.includes('stand-in'), standin, r.stderr);
    // The stand-in has ended with the program it served.
    await until(async () => !(await portOpen(ports.olvo)) && !(await portOpen(ports.dravo)), 'the stand-in to end with its program');
  }
});
