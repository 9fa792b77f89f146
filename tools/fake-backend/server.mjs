#!/usr/bin/env node
// A stand-in for both account providers' backends, on 127.0.0.1, so that the
// sign-in can be tried and tested without reaching the real servers. One
// listener per provider ("olvo" and "dravo"), each speaking that provider's
// sign-in endpoints with a few fixed accounts; answers can be scripted and
// every request is logged. Control endpoints live under /_fake/ (outside
// /api/, so the app itself can never reach them). Node only, no packages.
//
//   node tools/fake-backend/server.mjs [--olvo-port 8601] [--dravo-port 8602]
//        [--or-free-ports] [--parent <pid>] [--quiet]
//
// The first line on standard output is JSON: {"olvo": url, "dravo": url}.
// With --or-free-ports a port that is taken is replaced by a free one (the
// program holding it is never sent anything); with --parent the server ends
// once the process <pid> is no longer its parent (however that one ended).
// Typed on standard input: scan | approve | deny | expire (the newest QR
// code), revoke (forget every issued token), log.

import http from 'node:http'
import crypto from 'node:crypto'
import readline from 'node:readline'

const HOST = '127.0.0.1'

// ---- accounts ----------------------------------------------------------

const PASSWORD = 'senha123'
const DRAVO_CODE = '123456789'
const DRAVO_2FA = '123456'
const OLVO_CODE = '654321'

const DRAVO_USERS = [
  {
    login: ['ana@dravo.test', 'ana'],
    twofa: false,
    channels: [{ type: 'email', masked: 'a***@dravo.test' }],
    user: { id: 11, name: 'Ana Prado', first_name: 'Ana', last_name: 'Prado', username: 'ana', email: 'ana@dravo.test', avatar_url: null },
    tenant: { id: 3, name: 'Estúdio Prado' },
    roles: ['owner', 'photographer'],
  },
  {
    login: ['duas@dravo.test', 'duas'],
    twofa: true,
    channels: [{ type: 'email', masked: 'd***@dravo.test' }],
    user: { id: 12, name: '', first_name: 'Davi', last_name: 'Duarte', username: 'duas', email: 'duas@dravo.test', avatar_url: null },
    tenant: { id: 4, name: 'Duarte Fotografia' },
    roles: ['photographer'],
  },
  {
    login: ['canais@dravo.test', 'canais'],
    twofa: false,
    channels: [
      { type: 'email', masked: 'c***@dravo.test' },
      { type: 'sms', masked: '(11) *****-4321' },
      { type: 'whatsapp', masked: '(11) *****-4321' },
    ],
    user: { id: 13, name: 'Carla Neves', username: 'canais', email: 'canais@dravo.test', avatar_url: null },
    tenant: null,
    roles: [],
  },
]

const OLVO_USERS = [
  {
    login: ['bia', 'bia@olvo.test'],
    hint: 'b***@olvo.test',
    user: { id: 7, nome: 'Bia Torres', username: 'bia', emailUsuario: 'bia@olvo.test', nomeEstudio: 'Torres Foto', avatarUrl: null, logoEstudio: null },
  },
]

const findUser = (list, name) => list.find((u) => u.login.includes(String(name ?? '').trim().toLowerCase()))

// ---- state ---------------------------------------------------------------

function freshState() {
  return {
    log: [],
    scripts: [], // {provider, method, path, status, body, times, delayMs}
    tokens: new Map(), // access token -> {provider, account}
    temps: new Map(), // two-step temporary token -> account
    challenges: new Map(), // olvo challenge -> account
    qr: new Map(), // code -> {status, expiresIn}
    lastQr: null,
    earlierRuns: true, // whether access tokens of an earlier run still count
  }
}
let S = freshState()

const token = (prefix) => prefix + crypto.randomBytes(12).toString('hex')

// An access token names the port it was issued at and its account, so that
// this server started again on the same port still accepts it: a sign-in
// outlives a restart of both the app and the stand-in, while a stand-in on
// other ports refuses it. (Its accounts are public: a token proves nothing
// more than a sign-in with their password would.)
const USERS = { olvo: OLVO_USERS, dravo: DRAVO_USERS }
const ACCESS = { olvo: 'ov-at-', dravo: 'dv-at-' }

function issue(provider, account) {
  const access = `${token(ACCESS[provider])}-${ports[provider]}-${USERS[provider].indexOf(account)}`
  S.tokens.set(access, { provider, account })
  return access
}

/** The holder of a token that an earlier run at this port issued, or null. */
function issuedEarlier(provider, access) {
  const m = /^[a-z]{2}-at-[0-9a-f]{24}-(\d+)-(\d+)$/.exec(access)
  const account = m && S.earlierRuns && access.startsWith(ACCESS[provider]) &&
    Number(m[1]) === ports[provider] && USERS[provider][Number(m[2])]
  if (!account) return null
  const holder = { provider, account }
  S.tokens.set(access, holder)
  return holder
}

function dravoSession(account) {
  return {
    access_token: issue('dravo', account),
    refresh_token: token('dv-rt-'),
    token_type: 'Bearer',
    expires_in: 3600,
    user: account.user,
    tenant: account.tenant,
    roles: account.roles,
  }
}

const olvoSession = (account) => ({ token: issue('olvo', account), user: account.user })

// ---- the providers' endpoints ------------------------------------------

const answer = (status, body) => ({ status, body })

function bearer(req, provider) {
  const m = /^Bearer (.+)$/.exec(req.headers.authorization ?? '')
  const t = m && (S.tokens.get(m[1]) ?? issuedEarlier(provider, m[1]))
  return t && t.provider === provider ? t.account : null
}

const DRAVO = {
  'POST /api/membership/auth/login': (b) => {
    const u = findUser(DRAVO_USERS, b.username)
    if (!u || b.password !== PASSWORD) return answer(401, {})
    if (u.twofa) {
      const temp = token('dv-tmp-')
      S.temps.set(temp, u)
      return answer(200, { success: true, requires_2fa: true, temp_token: temp })
    }
    return answer(200, { success: true, data: dravoSession(u) })
  },
  'POST /api/membership/auth/2fa/login': (b) => {
    const u = S.temps.get(b.temp_token)
    if (!u) return answer(401, { message: 'Sessão de verificação expirada. Entre de novo.' })
    if (b.token !== DRAVO_2FA) return answer(400, { message: 'Código de verificação incorreto.' })
    S.temps.delete(b.temp_token)
    return answer(200, { success: true, data: dravoSession(u) })
  },
  'POST /api/membership/auth/request-code': (b) => {
    const u = findUser(DRAVO_USERS, b.identifier)
    if (!u) return answer(404, { message: 'Não encontramos uma conta com esse e-mail ou usuário.' })
    if (!b.channel && u.channels.length > 1) {
      return answer(200, { success: true, needsChannelSelection: true, options: u.channels })
    }
    const ch = u.channels.find((c) => c.type === (b.channel ?? u.channels[0].type))
    if (!ch) return answer(400, { message: 'Canal indisponível para esta conta.' })
    return answer(200, { success: true, email: u.user.email, channel: ch.type, maskedTarget: ch.masked })
  },
  'POST /api/membership/auth/verify-code': (b) => {
    const u = findUser(DRAVO_USERS, b.email)
    if (!u || b.code !== DRAVO_CODE) return answer(400, {})
    return answer(200, { success: true, data: dravoSession(u) })
  },
  'POST /api/membership/qr-login/generate': () => {
    const code = crypto.randomBytes(9).toString('base64url')
    S.qr.set(code, { status: 'pending', account: DRAVO_USERS[0] })
    S.lastQr = code
    return answer(200, { success: true, data: { code, expires_in: 120 } })
  },
  'GET /api/membership/qr-login/status/': (b, req, rest) => {
    const q = S.qr.get(decodeURIComponent(rest))
    if (!q) return answer(404, { message: 'Código não encontrado.' })
    if (q.status === 'approved') {
      q.status = 'consumed'
      return answer(200, { status: 'approved', data: dravoSession(q.account) })
    }
    return answer(200, { status: q.status })
  },
  'POST /api/membership/auth/forgot-password': () => answer(200, { success: true }),
  'GET /api/membership/auth/me': (b, req) => {
    const u = bearer(req, 'dravo')
    if (!u) return answer(401, { message: 'Sessão expirada.' })
    return answer(200, { success: true, data: { user: u.user, tenant: u.tenant } })
  },
}

const OLVO = {
  'POST /api/quorvel/auth/login': (b) => {
    const u = findUser(OLVO_USERS, b.user)
    if (!u || b.password !== PASSWORD) return answer(401, {})
    return answer(200, olvoSession(u))
  },
  'POST /api/auth/code/request': (b) => {
    const u = findUser(OLVO_USERS, b.user)
    if (!u) return answer(200, {}) // the backend never tells whether an account exists
    const challenge = token('ov-ch-')
    S.challenges.set(challenge, u)
    return answer(200, { challenge, hint: u.hint })
  },
  'POST /api/quorvel/auth/code/verify': (b) => {
    const u = S.challenges.get(b.challenge)
    if (!u) return answer(400, { message: 'Peça um novo código.' })
    if (b.code !== OLVO_CODE) return answer(400, { message: 'Código incorreto.' })
    S.challenges.delete(b.challenge)
    return answer(200, olvoSession(u))
  },
  'POST /api/auth/recover': () => answer(200, { ok: true, message: 'enviado' }),
  'GET /api/quorvel/auth/me': (b, req) => {
    const u = bearer(req, 'olvo')
    if (!u) return answer(401, {})
    return answer(200, { user: u.user })
  },
}

function route(table, method, path) {
  const exact = table[`${method} ${path}`]
  if (exact) return { handler: exact, rest: '' }
  for (const [key, handler] of Object.entries(table)) {
    const [m, p] = key.split(' ')
    if (m === method && p.endsWith('/') && path.startsWith(p) && path.length > p.length) {
      return { handler, rest: path.slice(p.length) }
    }
  }
  return null
}

// ---- control ---------------------------------------------------------------

function qrAction(action, code = S.lastQr) {
  const q = code && S.qr.get(code)
  if (!q) return answer(404, { error: 'no such QR code' })
  const to = { scan: 'scanned', approve: 'approved', deny: 'denied', expire: 'expired' }[action]
  if (!to) return answer(400, { error: 'action is one of scan, approve, deny, expire' })
  q.status = to
  return answer(200, { code, status: to })
}

function revoke() {
  S.tokens.clear()
  S.earlierRuns = false
}

function control(method, path, b) {
  if (method === 'GET' && path === '/_fake/log') return answer(200, S.log)
  if (method === 'POST' && path === '/_fake/log/clear') return (S.log = []), answer(200, {})
  if (method === 'POST' && path === '/_fake/reset') return (S = freshState()), answer(200, {})
  if (method === 'POST' && path === '/_fake/revoke') return revoke(), answer(200, {})
  if (method === 'POST' && path === '/_fake/script') {
    const { provider, method: m, path: p, status = 200, body = {}, times = 1, delayMs = 0 } = b
    if (!provider || !m || !p) return answer(400, { error: 'provider, method and path are needed' })
    S.scripts.push({ provider, method: String(m).toUpperCase(), path: p, status, body, times, delayMs })
    return answer(200, {})
  }
  if (method === 'POST' && path === '/_fake/qr') return qrAction(b.action, b.code ?? S.lastQr)
  if (method === 'GET' && path === '/_fake/state') {
    const qr = [...S.qr].map(([code, q]) => ({ code, status: q.status }))
    return answer(200, { qr, lastQr: S.lastQr, tokens: S.tokens.size, codes: { dravo: DRAVO_CODE, dravo2fa: DRAVO_2FA, olvo: OLVO_CODE } })
  }
  return answer(404, { error: 'unknown control endpoint' })
}

// ---- the servers -------------------------------------------------------------

const TABLES = { olvo: OLVO, dravo: DRAVO }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = []
    let size = 0
    req.on('data', (c) => {
      size += c.length
      if (size > 1 << 20) reject(new Error('body too large'))
      else chunks.push(c)
    })
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')))
    req.on('error', reject)
  })
}

function serve(provider) {
  return http.createServer(async (req, res) => {
    const send = (status, body) => {
      const text = typeof body === 'string' ? body : JSON.stringify(body)
      res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(text) })
      res.end(text)
    }
    try {
      const url = new URL(req.url, `http://${HOST}`)
      const path = url.pathname
      const text = await readBody(req)
      let body = null
      if (text !== '') {
        try {
          body = JSON.parse(text)
        } catch {
          return send(400, { message: 'JSON inválido.' })
        }
      }
      if (path.startsWith('/_fake/')) {
        const a = control(req.method, path, body ?? {})
        return send(a.status, a.body)
      }
      S.log.push({
        provider,
        method: req.method,
        path: req.url,
        authorization: req.headers.authorization ?? null,
        contentType: req.headers['content-type'] ?? null,
        userAgent: req.headers['user-agent'] ?? null,
        body,
      })
      const i = S.scripts.findIndex((s) => s.provider === provider && s.method === req.method && s.path === req.url)
      if (i >= 0) {
        const s = S.scripts[i]
        if (--s.times <= 0) S.scripts.splice(i, 1)
        if (s.delayMs) await sleep(s.delayMs)
        return send(s.status, s.body)
      }
      const r = route(TABLES[provider], req.method, path)
      if (!r) return send(404, { message: 'Rota desconhecida.' })
      const a = r.handler(body ?? {}, req, r.rest)
      return send(a.status, a.body)
    } catch (err) {
      return send(500, { message: String(err?.message ?? err) })
    }
  })
}

function listen(server, port, orFree) {
  return new Promise((resolve, reject) => {
    server.once('error', (err) => {
      if (!orFree || port === 0 || err.code !== 'EADDRINUSE') return reject(err)
      server.close()
      resolve(listen(server, 0, false))
    })
    server.listen(port, HOST, () => resolve(server.address().port))
  })
}

function option(name, fallback) {
  const i = process.argv.indexOf(name)
  return i > 0 && process.argv[i + 1] != null ? Number(process.argv[i + 1]) : fallback
}

const quiet = process.argv.includes('--quiet')
const orFree = process.argv.includes('--or-free-ports')
const servers = { olvo: serve('olvo'), dravo: serve('dravo') }
const ports = {
  olvo: await listen(servers.olvo, option('--olvo-port', 8601), orFree),
  dravo: await listen(servers.dravo, option('--dravo-port', 8602), orFree),
}
const urls = { olvo: `http://${HOST}:${ports.olvo}`, dravo: `http://${HOST}:${ports.dravo}` }
process.stdout.write(JSON.stringify(urls) + '\n')

if (!quiet) {
  process.stdout.write(`
Start the app against it:
  QUORVEL_API_OLVO=${urls.olvo} QUORVEL_API_DRAVO=${urls.dravo} build/quorvel

Accounts (password "${PASSWORD}"):
  dravo  ana@dravo.test     password, or code ${DRAVO_CODE} sent by e-mail
  dravo  duas@dravo.test    password, then two-step code ${DRAVO_2FA}
  dravo  canais@dravo.test  code ${DRAVO_CODE}, with a choice of e-mail, SMS or WhatsApp
  olvo   bia                password, or code ${OLVO_CODE}
QR sign-in (dravo): type scan, approve, deny or expire here for the newest code.
Also: revoke (the next start asks to sign in again), log.
`)
}

const rl = readline.createInterface({ input: process.stdin })
rl.on('line', (line) => {
  const cmd = line.trim()
  if (!cmd) return
  if (cmd === 'log') console.log(JSON.stringify(S.log, null, 2))
  else if (cmd === 'revoke') revoke(), console.log('tokens revoked')
  else console.log(JSON.stringify(qrAction(cmd).body))
})

const stop = () => {
  servers.olvo.close()
  servers.dravo.close()
  process.exit(0)
}
process.on('SIGTERM', stop)
process.on('SIGINT', stop)
const parent = option('--parent', null)
if (parent != null) setInterval(() => process.ppid !== parent && stop(), 200)
