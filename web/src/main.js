import { createApp } from 'vue'
import App from './App.vue'
import { useStore } from './store.js'
import { bridge } from './bridge.js'

createApp(App).provide('store', useStore()).provide('bridge', bridge).mount('#app')
