// The real Quorvel window for end-to-end tests and window benchmarks: the
// app started by WebKitWebDriver with private folders, driven through the
// page's own bridge. Run inside tests/e2e/run.sh (Xvfb, a private D-Bus
// session with an unlocked keyring, QUORVEL_BIN and QUORVEL_ARTIFACTS set).
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { Builder, Capabilities } from 'selenium-webdriver';

export const APP_ID = 'app.quorvel.desktop';
export const PAGE = 'quorvel://localhost/';
export const BIN = process.env.QUORVEL_BIN;

/** Folder for this file's artifacts (screenshots): <artifacts>/<file name>/. */
export function artifactsDir() {
  const root = process.env.QUORVEL_ARTIFACTS;
  if (!root) return null;
  const name = process.env.QUORVEL_E2E_NAME || path.basename(process.argv[1] || 'e2e').replace(/(\.test)?\.mjs$/, '');
  const dir = path.join(root, name);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A TCP port on 127.0.0.1 that was free a moment ago. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

/**
 * Removes a test's folder tree. A window's WebKit processes can still be
 * writing into it (the GL shader cache) for a moment after the window has
 * gone, which makes a removal meet a folder that is not empty: the whole
 * removal is tried again (a retry of the folder alone would not take away
 * the files written since it was read), for up to ten seconds.
 */
export function removeTree(dir) {
  const end = Date.now() + 10000;
  for (;;) {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
      return;
    } catch (err) {
      if ((err.code !== 'ENOTEMPTY' && err.code !== 'EBUSY') || Date.now() > end) throw err;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 100);
    }
  }
}

/**
 * A fresh set of private folders for one app: home, config, data, cache
 * (the XDG folders) under one temporary root; `appData` and `appCache` are
 * the app's own folders inside them, `albums` its album files.
 */
export function tempFolders(prefix = 'quorvel-e2e-') {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const f = {
    root,
    home: path.join(root, 'home'),
    config: path.join(root, 'config'),
    data: path.join(root, 'data'),
    cache: path.join(root, 'cache'),
  };
  for (const d of Object.values(f)) fs.mkdirSync(d, { recursive: true });
  f.appData = path.join(f.data, APP_ID);
  f.appCache = path.join(f.cache, APP_ID);
  f.albums = path.join(f.appData, 'albums');
  return f;
}

// Variables of the calling shell that would change what the app does.
const DROPPED = /^(QUORVEL_|WAYLAND_DISPLAY$|GNOME_KEYRING_CONTROL$|SSH_AUTH_SOCK$|LANG$|LANGUAGE$|LC_|(http|https|all|no)_proxy$|(HTTP|HTTPS|ALL|NO)_PROXY$)/;

/** A port nothing listens on, shared by every app of this process. */
let closedPort;
async function offlineUrl() {
  closedPort ??= await freePort();
  return `http://127.0.0.1:${closedPort}`;
}

/**
 * The environment the app runs with: the runner's display and session bus,
 * the private folders, the locale, the providers pointed at a closed port,
 * the folder dialog's answer, then the test's own variables (a value of
 * null removes a variable).
 */
export async function appEnv(folders, { locale = 'C.UTF-8', pickFolder, env = {} } = {}) {
  const out = {};
  for (const [k, v] of Object.entries(process.env)) if (!DROPPED.test(k)) out[k] = v;
  Object.assign(out, {
    HOME: folders.home,
    XDG_CONFIG_HOME: folders.config,
    XDG_DATA_HOME: folders.data,
    XDG_CACHE_HOME: folders.cache,
    LC_ALL: locale,
    QUORVEL_API_OLVO: await offlineUrl(),
    QUORVEL_API_DRAVO: await offlineUrl(),
  });
  if (pickFolder != null) out.QUORVEL_TEST_PICK_FOLDER = pickFolder;
  for (const [k, v] of Object.entries(env)) {
    if (v == null) delete out[k];
    else out[k] = String(v);
  }
  return out;
}

// ------------------------------------------------------------ processes

// Process groups started here (one per WebKitWebDriver, with the app and
// its web processes in it), ended on every way out of this process.
const groups = new Set();

function killGroup(pgid, signal) {
  try {
    process.kill(-pgid, signal);
  } catch {}
}

function endAllNow() {
  for (const g of groups) killGroup(g, 'SIGKILL');
  groups.clear();
}
process.on('exit', endAllNow);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, () => {
    endAllNow();
    process.exit(128 + os.constants.signals[sig]);
  });
}

/** Live (not zombie) processes of a process group, read from /proc. */
export function groupMembers(pgid) {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;
    }
    const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (rest[0] !== 'Z' && Number(rest[2]) === pgid) out.push(Number(name));
  }
  return out;
}

async function waitGroupGone(pgid, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (groupMembers(pgid).length === 0) return true;
    await sleep(50);
  }
  return groupMembers(pgid).length === 0;
}

async function waitForDriver(url, proc, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (proc.exitCode != null || proc.signalCode != null) throw new Error('WebKitWebDriver exited at start');
    try {
      const r = await fetch(url + '/status');
      if (r.ok) return;
    } catch {}
    await sleep(50);
  }
  throw new Error('WebKitWebDriver did not start');
}

/** Whether something listens on 127.0.0.1:`port` now. */
export function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => (socket.destroy(), resolve(true)));
    socket.once('error', () => resolve(false));
  });
}

/** Waits until something listens on 127.0.0.1:`port` (while `proc` runs). */
async function waitForPort(port, proc, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (proc.exitCode != null || proc.signalCode != null) throw new Error('the app exited at start');
    if (await portOpen(port)) return;
    await sleep(50);
  }
  throw new Error('the app did not open its automation port');
}

// ------------------------------------------------------------ the app

/**
 * Starts the app and waits for its page. Options:
 *   folders     private folders from tempFolders() (a fresh set by default)
 *   args        extra command-line arguments after --automation
 *   env         extra environment variables (null removes one)
 *   locale      LC_ALL (default "C.UTF-8")
 *   pickFolder  the folder the folder dialog answers (QUORVEL_TEST_PICK_FOLDER)
 *   keep        keep the folders when the app is closed (default: removed
 *               when they were made here)
 *   bin         the executable (default QUORVEL_BIN)
 *   attach      start the app here and attach WebKitWebDriver to it
 *               (--target), instead of letting the driver start it; the
 *               driver ends its session when the page's process ends, and
 *               reconnect() then opens a new one on the same running app
 */
export async function launch(options = {}) {
  if (!BIN || !fs.existsSync(options.bin ?? BIN)) throw new Error('QUORVEL_BIN must name the quorvel executable');
  if (!process.env.DISPLAY) throw new Error('run inside tests/e2e/run.sh (no DISPLAY)');
  const app = new App(options);
  await app.start();
  return app;
}

export class App {
  constructor(options) {
    this.options = { args: [], env: {}, ...options };
    this.bin = options.bin ?? BIN;
    this.ownFolders = !options.folders;
    this.folders = options.folders ?? tempFolders();
    this.driver = null;
    this.env = null;
    this.proc = null;
    this.appProc = null; // with `attach`: the app, in a group of its own
  }

  async start() {
    this.env = await appEnv(this.folders, this.options);
    const driverArgs = [`--port=${await freePort()}`, '--host=127.0.0.1'];
    if (this.options.attach) {
      // The app opens its automation port for the driver to reach.
      const inspector = await freePort();
      this.env.WEBKIT_INSPECTOR_SERVER = `127.0.0.1:${inspector}`;
      const app = spawn(this.bin, ['--automation', ...this.options.args], {
        env: this.env,
        stdio: ['ignore', 'inherit', 'inherit'],
        detached: true,
      });
      this.appProc = app;
      groups.add(app.pid);
      // A session ended by the page's process is replaced by the next one.
      driverArgs.push(`--target=127.0.0.1:${inspector}`, '--replace-on-new-session');
      try {
        await waitForPort(inspector, app, 15000);
      } catch (e) {
        await this.stop();
        throw e;
      }
    }
    // A group of its own, so the driver, the app and its web processes end
    // together.
    const proc = spawn('WebKitWebDriver', driverArgs, {
      env: this.env,
      stdio: ['ignore', 'inherit', 'inherit'],
      detached: true,
    });
    this.proc = proc;
    this.pgid = proc.pid;
    groups.add(proc.pid);
    this.driverUrl = `http://127.0.0.1:${driverArgs[0].slice('--port='.length)}`;
    try {
      await waitForDriver(this.driverUrl, proc, 10000);
      await this.connect();
    } catch (e) {
      await this.stop();
      throw e;
    }
  }

  /** A new WebDriver session: on the app the driver starts, or (attach) the one running. */
  async connect() {
    const caps = new Capabilities();
    caps.setBrowserName('Quorvel');
    if (!this.options.attach)
      caps.set('webkitgtk:browserOptions', { binary: this.bin, args: ['--automation', ...this.options.args] });
    this.driver = await new Builder().usingServer(this.driverUrl).withCapabilities(caps).build();
    await this.waitForPage();
  }

  /** With `attach`: a new session on the running app, after the driver ended the last one. */
  async reconnect() {
    if (!this.options.attach) throw new Error('reconnect() needs an app started with attach');
    await this.connect();
  }

  /** Waits until the page is loaded and the bridge is there. */
  async waitForPage(ms = 15000) {
    await this.driver.wait(
      () => this.driver.executeScript('return document.readyState === "complete" && !!window.__QUORVEL__'),
      ms,
      'the page did not load',
    );
  }

  /**
   * Runs `body` in the page as the body of an async function with `args`
   * (JSON values) in scope; answers {ok: value} (null for undefined) or
   * {err: {text}} for a thrown text (the bridge's rejections) or
   * {err: {other}} for anything else thrown.
   */
  inPage(body, ...args) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const args = Array.prototype.slice.call(arguments, 0, -1);
       (async (...args) => { ${body} })(...args).then(
         (ok) => done({ ok: ok === undefined ? null : ok }),
         (err) => done({ err: typeof err === 'string' ? { text: err } : { other: String(err) } }));`,
      ...args,
    );
  }

  /**
   * A native command through the page's bridge: {ok: answer} or
   * {err: {text}}. A Buffer argument is sent as a raw-bytes call; a raw
   * bytes answer comes back as a Buffer.
   */
  async invoke(cmd, args) {
    const bytes = Buffer.isBuffer(args);
    const r = await this.inPage(
      `const [cmd, given, bytes] = args;
       const send = bytes ? Uint8Array.from(atob(given), (c) => c.charCodeAt(0)) : given;
       const answer = await window.__QUORVEL__.invoke(cmd, send ?? undefined);
       if (!(answer instanceof ArrayBuffer)) return { json: answer === undefined ? null : answer };
       const u8 = new Uint8Array(answer);
       let s = '';
       for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
       return { bytes: btoa(s) };`,
      cmd,
      bytes ? args.toString('base64') : (args ?? null),
      bytes,
    );
    if (r.err) return r;
    return { ok: 'bytes' in r.ok ? Buffer.from(r.ok.bytes, 'base64') : r.ok.json };
  }

  /** Like invoke, but answers the value and throws an Error with the rejection text. */
  async call(cmd, args) {
    const r = await this.invoke(cmd, args);
    if (r.err) throw new Error(`${cmd}: ${r.err.text ?? r.err.other}`);
    return r.ok;
  }

  /**
   * Polls a script (the body of a plain function, `args` in scope) until it
   * returns a truthy value, and answers that value.
   */
  async waitFor(script, { args = [], timeout = 10000, what = script } = {}) {
    const end = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await this.driver.executeScript(`const args = arguments; ${script}`, ...args);
        if (last) return last;
      } catch (e) {
        last = e;
      }
      if (Date.now() > end) throw new Error(`timed out waiting for: ${what} (last: ${String(last)})`);
      await sleep(100);
    }
  }

  /** Waits until what is on screen is painted: fonts, two frames, a short rest. */
  async settle(ms = 300) {
    await this.inPage(`await document.fonts.ready;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    await sleep(ms);
  }

  /**
   * Saves a picture as <artifacts>/<file>/<name>.png and answers its path
   * (null when no artifacts folder is set): the page as WebKit renders it,
   * or with `frame` the window on the X screen with its title bar.
   */
  async screenshot(name, { frame = false, settle = true } = {}) {
    const dir = artifactsDir();
    if (!dir) return null;
    if (settle) await this.settle();
    const file = path.join(dir, `${name}.png`);
    if (frame) {
      const rect = await this.driver.manage().window().getRect();
      const crop = `${rect.width}x${rect.height}+${rect.x}+${rect.y}`;
      execFileSync('import', ['-window', 'root', '-crop', crop, file]);
    } else {
      fs.writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), 'base64'));
    }
    return file;
  }

  /** Loads the page again (same address) and waits for it. */
  async reload() {
    await this.driver.navigate().refresh();
    await this.waitForPage();
  }

  /**
   * Closes the app and starts it again on the same folders. `changes`
   * (args, env, locale, pickFolder) are laid over the launch options.
   */
  async restart(changes = {}) {
    await this.stop();
    this.options = {
      ...this.options,
      ...changes,
      env: { ...this.options.env, ...(changes.env ?? {}) },
    };
    await this.start();
  }

  /** Ends the session (the window and the app go), then the driver. */
  async stop() {
    const proc = this.proc;
    const app = this.appProc;
    if (!proc && !app) return;
    if (this.driver) {
      const quit = this.driver.quit().catch(() => {});
      await Promise.race([quit, sleep(5000)]);
      this.driver = null;
    }
    // The app leaves by itself once its window is closed; the driver is
    // told to go. An attached app is ended here.
    if (proc && proc.exitCode == null && proc.signalCode == null) proc.kill('SIGTERM');
    if (app && app.exitCode == null && app.signalCode == null) app.kill('SIGTERM');
    for (const pgid of [proc?.pid, app?.pid].filter(Boolean)) {
      if (!(await waitGroupGone(pgid, 5000))) {
        killGroup(pgid, 'SIGTERM');
        if (!(await waitGroupGone(pgid, 2000))) killGroup(pgid, 'SIGKILL');
        await waitGroupGone(pgid, 2000);
      }
      groups.delete(pgid);
    }
    this.proc = null;
    this.appProc = null;
  }

  /** Stops the app and removes the folders made for it (unless `keep`). */
  async close() {
    await this.stop();
    if (this.ownFolders && !this.options.keep) removeTree(this.folders.root);
  }

  /** Process ids of the app itself (the quorvel executable) while it runs. */
  appPids() {
    if (!this.proc && !this.appProc) return [];
    const members = [this.proc?.pid, this.appProc?.pid].filter(Boolean).flatMap((g) => groupMembers(g));
    return members.filter((pid) => {
      try {
        return fs.readlinkSync(`/proc/${pid}/exe`) === fs.realpathSync(this.bin);
      } catch {
        return false;
      }
    });
  }

  // ---------------------------------------------------- stored data

  /** The album file <data>/albums/<id>.json, parsed (null when there is none). */
  album(id) {
    return readAlbum(this.folders, id);
  }

  /** Every album file, parsed. */
  albums() {
    if (!fs.existsSync(this.folders.albums)) return [];
    return fs
      .readdirSync(this.folders.albums)
      .filter((n) => /^[0-9a-f]{16}\.json$/.test(n))
      .map((n) => readAlbum(this.folders, n.slice(0, 16)));
  }
}

/** The album file of `id` in a set of folders, parsed (null when there is none). */
export function readAlbum(folders, id) {
  const file = path.join(folders.albums, `${id}.json`);
  if (!fs.existsSync(file)) return null;
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

/** FNV-1a 64-bit hash of a text's UTF-8 bytes, as 16 hexadecimal digits. */
export function fnv1a64(text) {
  let h = 0xcbf29ce484222325n;
  for (const b of Buffer.from(text, 'utf8')) {
    h ^= BigInt(b);
    h = (h * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return h.toString(16).padStart(16, '0');
}

/** The id the app gives the album of a folder (its real path hashed). */
export const albumId = (folder) => fnv1a64(fs.realpathSync(folder));

// ------------------------------------------------------------ sign-in

export const PROFILES = {
  olvo: { name: 'Ana Teste', email: 'ana@example.invalid', avatar: null, org: 'Estúdio Teste', logo: null },
  dravo: { name: 'Ana Teste', email: 'ana@example.invalid', avatar: null, org: 'Estúdio Teste', roles: [] },
};

/**
 * A secret of the app in the run's keyring ("access_token", "refresh_token"),
 * or null when there is none.
 */
export function keyringSecret(account) {
  const r = spawnSync('secret-tool', ['lookup', 'service', APP_ID, 'account', account], { encoding: 'utf8' });
  if (r.error) throw r.error;
  return r.status === 0 ? r.stdout : null;
}

/**
 * Stores a sign-in through the page's session_save (the tokens go into the
 * private keyring) and reloads the page, which then starts signed in
 * (offline, unless the test points QUORVEL_API_* at a server of its own).
 */
export async function signIn(
  app,
  { provider = 'olvo', profile = PROFILES[provider], accessToken = 'e2e-access', refreshToken = 'e2e-refresh' } = {},
) {
  await app.call('session_save', { provider, accessToken, refreshToken, profile });
  await app.reload();
}
