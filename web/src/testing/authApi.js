// A scripted stand-in for the native sign-in commands: `auth_api` answers
// from a table keyed "METHOD path" (an answer, a function of the request, or
// {reject: text}); the sign-in record lives in memory.

export function scriptedAuthApi(routes = {}, { stored = null } = {}) {
  const requests = []
  const saves = []
  const fake = {
    routes,
    requests,
    saves,
    clears: 0,
    stored,
    rejectLoad: null,
    rejectSave: null,
    rejectClear: null,
    async authApi(request) {
      requests.push(structuredClone(request))
      const route = fake.routes[`${request.method} ${request.path}`]
      const answer = typeof route === 'function' ? await route(request) : route
      if (answer === undefined) return { status: 404, body: '' }
      if (answer && 'reject' in answer) throw answer.reject
      return structuredClone(answer)
    },
    async sessionSave(provider, accessToken, refreshToken, profile) {
      if (fake.rejectSave) throw fake.rejectSave
      saves.push({ provider, accessToken, refreshToken, profile: structuredClone(profile) })
      fake.stored = { provider, profile: structuredClone(profile), savedAt: 1 }
      return null
    },
    async sessionLoad() {
      if (fake.rejectLoad) throw fake.rejectLoad
      return fake.stored
    },
    async sessionClear() {
      fake.clears += 1
      if (fake.rejectClear) throw fake.rejectClear
      fake.stored = null
      return null
    },
  }
  return fake
}
