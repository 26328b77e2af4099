// The labels of the window and web view this page lives in, fixed at creation.
Object.defineProperty(window.__TENQUILL_INTERNALS__, 'metadata', {
  value: {
    currentWindow: { label: __RAW_window_label__ },
    currentWebview: { label: __RAW_webview_label__ },
  },
})
