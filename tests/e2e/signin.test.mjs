// e2e-timeout: 300
// Signing in for real: the sign-in screen in the window, the native
// auth_api and session commands, the private keyring, and the fake backend
// of both providers on 127.0.0.1. Tokens must end up in the Secret Service
// only: never in session.json, local storage, the page's state or the DOM;
// and go only to the backend the sign-in was made at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { By, Key } from 'selenium-webdriver';
import { keyringSecret, launch, sleep } from './lib/app.mjs';
import { startFakeBackend } from './lib/fake-backend.mjs';
import { textOf } from './lib/page.mjs';

let app, fake;

before(async () => {
  fake = await startFakeBackend();
  app = await launch({ env: fake.env });
});
after(async () => {
  await app?.close();
  await fake?.stop();
});

// ---- the page ------------------------------------------------------------

const $ = (css) => app.driver.findElement(By.css(css));
const click = (css) => app.driver.executeScript(`document.querySelector(arguments[0]).click()`, css);
const text = (css) => textOf(app, css);

async function fill(css, value) {
  const el = await $(css);
  await el.clear();
  await el.sendKeys(value);
}

const loginShown = () => app.waitFor('return !!document.querySelector(".login .card")', { timeout: 15000, what: 'the sign-in screen' });
const signedIn = () =>
  app.waitFor('return !!document.querySelector(".app") && !document.querySelector(".login")', { timeout: 15000, what: 'the app, signed in' });
// Steps fade into each other: wait until the given one is the only one left.
const step = (name) =>
  app.waitFor(
    `const steps = document.querySelectorAll(".step");
     return steps.length === 1 && steps[0].dataset.step === ${JSON.stringify(name)} && !steps[0].className.includes("step-enter")`,
    { what: `step ${name}` },
  );

/** The store's state as JSON, read from the mounted app. */
const pageState = () =>
  app.driver.executeScript(`
    const provides = document.querySelector('#app').__vue_app__._context.provides;
    const store = Object.getOwnPropertySymbols(provides).map((k) => provides[k]).find((v) => v && v.state && 'session' in v.state);
    return JSON.stringify(store.state);`);

const localStorageText = () => app.driver.executeScript('return JSON.stringify({ ...localStorage })');
const sessionFile = () => path.join(app.folders.appData, 'session.json');
const readSession = () => (fs.existsSync(sessionFile()) ? fs.readFileSync(sessionFile(), 'utf8') : null);

/** Every place outside the keyring where a token could leak. */
async function assertTokensOnlyInKeyring(tokens) {
  const places = {
    'session.json': readSession() ?? '',
    'local storage': await localStorageText(),
    "the page's state": await pageState(),
    'the page': await app.driver.executeScript('return document.documentElement.outerHTML'),
  };
  for (const token of tokens.filter(Boolean)) {
    for (const [where, content] of Object.entries(places)) assert.ok(!content.includes(token), `a token is in ${where}`);
  }
}

const requests = async (filter) => (await fake.log()).filter(filter);
const issued = (prefix) => {
  const t = keyringSecret('access_token');
  assert.ok(t?.startsWith(prefix), `keyring access token ${t}`);
  return t;
};

async function signOut() {
  await click('.account .avatar');
  await app.waitFor('return document.querySelector("[data-action=sign-out]")', { what: 'the account menu' });
  await click('[data-action=sign-out]');
  await loginShown();
  assert.equal(keyringSecret('access_token'), null);
  assert.equal(keyringSecret('refresh_token'), null);
  assert.equal(readSession(), null);
}

/**
 * Pastes `value` over the text of the field of `css`, through the clipboard:
 * it is cut from a field of its own first, as from a message.
 */
async function paste(css, value) {
  await app.driver.executeScript(`const t = document.createElement('input'); t.id = 'clip'; document.body.append(t); t.focus();`);
  await app.driver.actions().sendKeys(value).keyDown(Key.CONTROL).sendKeys('a', 'x').keyUp(Key.CONTROL).perform();
  await app.driver.executeScript(`document.getElementById('clip').remove(); const c = document.querySelector(arguments[0]); c.focus(); c.select();`, css);
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
}

async function chooseProvider(key) {
  await click(`.tab[data-provider=${key}]`);
  await app.waitFor(`return document.querySelector('.tab.active')?.dataset.provider === '${key}'`);
}

// ---- the flows -------------------------------------------------------------

test('the sign-in screen in both themes', async () => {
  await loginShown();
  await app.waitFor('return document.querySelector(".tab[data-provider=dravo] .dravo-logo svg")', { what: 'the Dravo logo' });
  // Everything from here to the QR sign-in happens in this page: it must
  // keep to the content security policy (the light logo animation, the QR
  // image, the mosaic).
  await app.driver.executeScript(
    'window.__violations = []; document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`))',
  );
  await sleep(1600); // the logo animation and the step's fade
  await app.screenshot('signin-dark');
  await click('.footer .theme');
  await app.waitFor('return document.documentElement.dataset.theme === "light"');
  await sleep(1600);
  await app.screenshot('signin-light');
  assert.equal(await text('.footer .theme'), 'Tema escuro');
  await click('.footer .theme');
  await app.waitFor('return document.documentElement.dataset.theme === "dark"');
});

test('olvo: a wrong password shows the error, the right one signs in', async () => {
  await chooseProvider('olvo');
  await fill('input[name=user]', '  bia ');
  await fill('input[name=password]', 'errada');
  await click('form button[type=submit]');
  await app.waitFor('return document.querySelector(".error")', { what: 'the error line' });
  assert.equal(await text('.error'), 'Usuário ou senha inválidos.');
  assert.equal(await ($('input[name=password]')).then((e) => e.getAttribute('value')), 'errada');

  await fill('input[name=password]', 'senha123');
  await $('input[name=password]').then((e) => e.sendKeys(Key.ENTER));
  await signedIn();
  const logins = await requests((r) => r.path === '/api/quorvel/auth/login');
  assert.deepEqual(logins.map((r) => r.body), [
    { user: 'bia', password: 'errada' },
    { user: 'bia', password: 'senha123' },
  ]);
  assert.ok(logins.every((r) => r.authorization === null && r.userAgent === 'Quorvel/1.0.0'));
  const token = issued('ov-at-');
  assert.equal(keyringSecret('refresh_token'), null);
  const stored = JSON.parse(readSession());
  assert.equal(stored.provider, 'olvo');
  assert.deepEqual(stored.profile, { name: 'Bia Torres', email: 'bia@olvo.test', avatar: null, org: 'Torres Foto', logo: null });
  assert.deepEqual(JSON.parse(await pageState()).session, { provider: 'olvo', profile: stored.profile });
  await assertTokensOnlyInKeyring([token]);
  assert.equal(JSON.parse(await localStorageText())['quorvel:login:user:olvo'], 'bia');
  await signOut();
});

test('dravo: password', async () => {
  await chooseProvider('dravo');
  await fill('input[name=user]', 'ana@dravo.test');
  await fill('input[name=password]', 'senha123');
  await click('form button[type=submit]');
  await signedIn();
  const token = issued('dv-at-');
  const refresh = keyringSecret('refresh_token');
  assert.ok(refresh?.startsWith('dv-rt-'));
  const stored = JSON.parse(readSession());
  assert.deepEqual(stored.profile, {
    name: 'Ana Prado', email: 'ana@dravo.test', avatar: null, org: 'Estúdio Prado', roles: ['owner', 'photographer'],
  });
  await assertTokensOnlyInKeyring([token, refresh]);
  await signOut();
});

test('dravo: password, then the two-step code: too short on Enter, then pasted with separators', async () => {
  await fill('input[name=user]', 'duas@dravo.test');
  await fill('input[name=password]', 'senha123');
  await click('form button[type=submit]');
  await step('twofa');
  await app.waitFor('return document.activeElement?.name === "code"', { what: 'the code field focused' });
  await app.driver.switchTo().activeElement().then((e) => e.sendKeys('12', Key.ENTER));
  await app.waitFor('return document.querySelector(".error")', { what: 'the error line' });
  assert.equal(await text('.error'), 'O código tem 6 dígitos.');
  // The code as a message shows it, pasted over what was typed: all six digits count.
  await paste('input[name=code]', '12 34-56');
  await signedIn();
  const [twofa] = await requests((r) => r.path === '/api/membership/auth/2fa/login');
  assert.equal(twofa.body.token, '123456');
  assert.equal(twofa.body.remember_me, true);
  const token = issued('dv-at-');
  const refresh = keyringSecret('refresh_token');
  assert.ok(refresh?.startsWith('dv-rt-'));
  assert.equal(JSON.parse(readSession()).profile.name, 'Davi Duarte');
  await assertTokensOnlyInKeyring([token, refresh, twofa.body.temp_token]);
  await signOut();
});

test('dravo: a code sent by the channel the user chose, refused short on Enter and pasted with separators', async () => {
  await click('[data-method=code]');
  await step('form-code');
  await fill('input[name=user]', 'canais');
  await click('form button[type=submit]');
  await step('channel');
  const channels = await app.driver.executeScript(
    'return [...document.querySelectorAll(".channel")].map((b) => [b.querySelector(".channel-name").textContent, b.querySelector(".channel-target").textContent])',
  );
  assert.deepEqual(channels, [['E-mail', 'c***@dravo.test'], ['SMS', '(11) *****-4321'], ['WhatsApp', '(11) *****-4321']]);
  await click('.channel[data-channel=whatsapp]');
  await step('code');
  assert.equal(await text('.note'), 'Enviamos o código por WhatsApp para (11) *****-4321.');
  const field = await $('input[name=code]');
  await field.sendKeys('1234 5678');
  assert.equal(await field.getAttribute('value'), '12345678');
  assert.equal(await $('form button[type=submit]').then((b) => b.isEnabled()), false);
  await app.screenshot('signin-code');
  await field.sendKeys(Key.ENTER);
  await app.waitFor('return document.querySelector(".error")');
  assert.equal(await text('.error'), 'O código tem 9 dígitos.');
  // Pasted with separators, the nine digits count.
  await paste('input[name=code]', '123-456 789');
  await signedIn();
  const codeRequests = await requests((r) => r.path.startsWith('/api/membership/auth/request-code') || r.path.startsWith('/api/membership/auth/verify-code'));
  assert.deepEqual(codeRequests.map((r) => [r.path, r.body]), [
    ['/api/membership/auth/request-code', { identifier: 'canais' }],
    ['/api/membership/auth/request-code', { identifier: 'canais', channel: 'whatsapp' }],
    ['/api/membership/auth/verify-code', { email: 'canais@dravo.test', code: '123456789', remember_me: true }],
  ]);
  await assertTokensOnlyInKeyring([issued('dv-at-'), keyringSecret('refresh_token')]);
  await signOut();
});

test('dravo: the QR code carries "DVQR1:" and the code, and approving it on the phone signs in', async () => {
  await click('[data-method=qr]');
  await step('form-qr');
  await app.waitFor('return document.querySelector(".qr-box")?.dataset.status === "pending"', { what: 'a QR code' });
  const { lastQr: code } = await fake.control('GET', 'state');
  assert.ok(code);
  assert.match(await text('.qr-time'), /^expira em [12]:\d\d$/);
  const shot = await app.screenshot('signin-qr');
  const decoded = execFileSync('zbarimg', ['--quiet', '--raw', shot], { encoding: 'utf8' }).trim();
  assert.equal(decoded, 'DVQR1:' + code);

  await fake.control('POST', 'qr', { action: 'scan', code });
  await app.waitFor('return document.querySelector(".qr-box")?.dataset.status === "scanned"', { what: 'scanned' });
  assert.equal(await text('.qr-status'), 'Código lido. Confirme o acesso no celular.');
  await fake.control('POST', 'qr', { action: 'approve', code });
  await signedIn();
  const token = issued('dv-at-');
  await sleep(2500); // no status check after the sign-in
  const checks = await requests((r) => r.path.startsWith('/api/membership/qr-login/status/'));
  assert.ok(checks.every((r) => r.path === '/api/membership/qr-login/status/' + encodeURIComponent(code)));
  const after = checks.length;
  await sleep(2500);
  assert.equal((await requests((r) => r.path.startsWith('/api/membership/qr-login/status/'))).length, after);
  await assertTokensOnlyInKeyring([token, keyringSecret('refresh_token')]);
  assert.deepEqual(await app.driver.executeScript('return window.__violations'), []);
});

test('a restart restores the sign-in, asking the provider with the stored token', async () => {
  const token = keyringSecret('access_token');
  const stored = readSession();
  await fake.control('POST', 'log/clear');
  await fake.control('POST', 'script', {
    provider: 'dravo', method: 'GET', path: '/api/membership/auth/me', status: 200,
    body: { data: { user: { name: 'Ana P. Prado' } } },
  });
  await app.restart();
  await signedIn();
  const [me] = await requests((r) => r.path === '/api/membership/auth/me');
  assert.equal(me.authorization, 'Bearer ' + token);
  const { session } = JSON.parse(await pageState());
  assert.deepEqual(session, {
    provider: 'dravo',
    profile: { ...JSON.parse(stored).profile, name: 'Ana P. Prado' },
    offline: false,
  });
  assert.equal(readSession(), stored, 'the fresh profile is not saved');
  await assertTokensOnlyInKeyring([token]);
});

test('a sign-in made at one backend is never sent to another, and counts again at its own', async () => {
  const token = keyringSecret('access_token');
  const stored = readSession();
  assert.equal(JSON.parse(stored).origin, fake.urls.dravo);
  // A variable left pointing at another server (here a second fake backend).
  const other = await startFakeBackend();
  try {
    await app.restart({ env: other.env });
    await loginShown();
    // A call that asks for the token is refused before anything is sent.
    const asked = await app.invoke('auth_api', { call: { provider: 'dravo', method: 'GET', path: '/api/membership/auth/me', auth: true } });
    assert.equal(asked.err?.text, 'sessão expirada');
    const seen = await other.log();
    assert.ok(seen.every((r) => r.authorization === null), JSON.stringify(seen));
    assert.ok(!JSON.stringify(seen).includes(token));
    // The record and its token stay for their own backend.
    assert.equal(readSession(), stored);
    assert.equal(keyringSecret('access_token'), token);
    await app.screenshot('signin-other-backend');
  } finally {
    await other.stop();
  }
  await fake.control('POST', 'log/clear');
  await app.restart({ env: fake.env });
  await signedIn();
  const [me] = await requests((r) => r.path === '/api/membership/auth/me');
  assert.equal(me.authorization, 'Bearer ' + token);
});

test('a provider out of reach at restart opens the app with the stored sign-in, marked offline', async () => {
  await fake.cut('dravo');
  try {
    await app.restart();
    await signedIn();
    assert.equal(JSON.parse(await pageState()).session.offline, true);
    await app.waitFor('return document.querySelector(".offline")', { what: 'the offline mark' });
    await app.screenshot('signed-in-offline');
  } finally {
    await fake.restore('dravo');
  }
  await app.restart();
  await signedIn();
  assert.equal(JSON.parse(await pageState()).session.offline, false);
});

test('a refused token at restart clears the sign-in and shows the sign-in screen', async () => {
  await fake.control('POST', 'revoke');
  await app.restart();
  await loginShown();
  assert.equal(keyringSecret('access_token'), null);
  assert.equal(readSession(), null);
  // the remembered provider and user stay
  assert.equal(JSON.parse(await localStorageText())['quorvel:login:provider'], 'dravo');
  assert.equal(await $('input[name=user]').then((e) => e.getAttribute('value')), 'canais');
});
