// Path separators of the platform, for the page's path helpers.
window.__TENQUILL_INTERNALS__.plugins.path = { sep: __TEMPLATE_sep__, delimiter: __TEMPLATE_delimiter__ }
