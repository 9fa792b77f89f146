import { createApp } from 'vue'
import '@/styles/index.css'
import App from './App.vue'
import { createStore, STORE_KEY } from '@/state/index.js'
import { bridge, BRIDGE_KEY } from '@/native/bridge.js'

const store = createStore({ bridge })
// Under WebDriver (the real-window tests) the page's scripts reach the store.
if (navigator.webdriver) window.__QUORVEL_STORE__ = store

createApp(App).provide(STORE_KEY, store).provide(BRIDGE_KEY, bridge).mount('#app')
