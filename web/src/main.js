import { createApp } from 'vue'
import '@/styles/index.css'
import App from './App.vue'
import { createStore, STORE_KEY } from '@/state/index.js'
import { bridge, BRIDGE_KEY } from '@/native/bridge.js'

createApp(App).provide(STORE_KEY, createStore({ bridge })).provide(BRIDGE_KEY, bridge).mount('#app')
