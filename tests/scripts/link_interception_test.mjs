// The link-interception page script, run in a small stand-in for the page: a window
// that collects click listeners, DOM-like nodes, and the bridge's invoke recorded.
// Which clicks leave the window through the opener, and with which address.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import vm from 'node:vm'

const script = readFileSync(new URL('../../resources/scripts/link_interception.js', import.meta.url), 'utf8')

class Node {
  constructor(nodeName, attributes = {}) {
    this.nodeName = nodeName
    Object.assign(this, attributes)
  }
}

function page() {
  const listeners = []
  const invoked = []
  const window = {
    addEventListener: (type, listener) => listeners.push({ type, listener }),
    __TENQUILL_INTERNALS__: {
      invoke: (cmd, args) => {
        invoked.push({ cmd, args: JSON.parse(JSON.stringify(args)) }) // out of the script's realm
        return Promise.reject(new Error('refused')) // the script must swallow it
      },
    },
  }
  vm.runInNewContext(script, { window, Node, URL })
  function click(path, init = {}) {
    const event = {
      button: 0,
      ctrlKey: false,
      shiftKey: false,
      metaKey: false,
      altKey: false,
      defaultPrevented: false,
      ...init,
      composedPath: () => [...path, { document: true }, window],
      preventDefault() {
        this.defaultPrevented = true
      },
    }
    const prevented = event.defaultPrevented
    for (const { type, listener } of listeners) if (type === 'click') listener(event)
    return { prevented: !prevented && event.defaultPrevented }
  }
  return { listeners, invoked, click }
}

const anchor = (href, target) => new Node('A', { href, target: target ?? '' })

test('one click listener on window', () => {
  const { listeners } = page()
  assert.deepEqual(listeners.map((l) => l.type), ['click'])
})

test('which clicks are intercepted, and the address the opener gets', () => {
  const cases = [
    { name: '_blank https link', path: [anchor('https://example.com/a', '_blank')], sent: 'https://example.com/a' },
    { name: 'the address is the normalised one', path: [anchor('HTTPS://Example.COM/a/../b', '_blank')], sent: 'https://example.com/b' },
    { name: 'a click on a child of the link', path: [new Node('span'), anchor('https://example.com/', '_blank'), new Node('DIV')], sent: 'https://example.com/' },
    { name: 'a lower-case node name of an XHTML page', path: [new Node('a', { href: 'https://example.com/', target: '_blank' })], sent: 'https://example.com/' },
    { name: 'mailto', path: [anchor('mailto:someone@example.com', '_blank')], sent: 'mailto:someone@example.com' },
    { name: 'tel', path: [anchor('tel:+15555550100', '_blank')], sent: 'tel:+15555550100' },
    { name: 'without target the window navigates', path: [anchor('https://example.com/')], sent: null },
    { name: 'without target but with Ctrl', path: [anchor('https://example.com/')], init: { ctrlKey: true }, sent: 'https://example.com/' },
    { name: 'without target but with Shift', path: [anchor('https://example.com/')], init: { shiftKey: true }, sent: 'https://example.com/' },
    { name: 'Meta held', path: [anchor('https://example.com/', '_blank')], init: { metaKey: true }, sent: null },
    { name: 'Alt held', path: [anchor('https://example.com/', '_blank')], init: { altKey: true }, sent: null },
    { name: 'another button', path: [anchor('https://example.com/', '_blank')], init: { button: 1 }, sent: null },
    { name: 'already prevented', path: [anchor('https://example.com/', '_blank')], init: { defaultPrevented: true }, sent: null },
    { name: 'javascript link', path: [anchor('javascript:alert(1)', '_blank')], sent: null },
    { name: 'file link', path: [anchor('file:///etc/passwd', '_blank')], sent: null },
    { name: 'an anchor without href', path: [anchor('', '_blank')], sent: null },
    { name: 'an address that does not parse', path: [anchor('http://[::1', '_blank')], sent: null },
    { name: 'no anchor on the path', path: [new Node('BUTTON')], sent: null },
    { name: 'an object that is not a node is skipped', path: [{ nodeName: 'A', href: 'https://example.com/', target: '_blank' }], sent: null },
  ]
  for (const c of cases) {
    const { invoked, click } = page()
    const { prevented } = click(c.path, c.init)
    if (c.sent === null) {
      assert.equal(prevented, false, c.name)
      assert.deepEqual(invoked, [], c.name)
    } else {
      assert.equal(prevented, true, c.name)
      assert.deepEqual(invoked, [{ cmd: 'plugin:opener|open_url', args: { url: c.sent } }], c.name)
    }
  }
})
