// The drag-region script against small element fixtures: the composed-path walk,
// the press, the double click that acts on its press (Linux desktops) and the one that
// acts on its release only in place (macOS), and the desktop's choice of action.
'use strict'
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const vm = require('node:vm')

const source = fs.readFileSync(path.join(__dirname, '../../resources/scripts/drag_region.js'), 'utf8')

class HTMLElement {
  constructor(tagName, attributes = {}, children = []) {
    this.tagName = tagName
    this.attributes = attributes
    this.parent = null
    for (const child of children) child.parent = this
  }
  hasAttribute(name) { return Object.prototype.hasOwnProperty.call(this.attributes, name) }
  getAttribute(name) { return this.hasAttribute(name) ? this.attributes[name] : null }
}

function page({ action = 'toggle_maximize', onRelease = false } = {}) {
  const listeners = {}
  const calls = []
  const context = {
    HTMLElement,
    document: { addEventListener: (type, fn) => { listeners[type] = fn } },
    window: {
      __TENQUILL_INTERNALS__: { invoke: (cmd) => { calls.push(cmd); return Promise.resolve() } },
    },
  }
  const rendered = source
    .replace('__TEMPLATE_drag_attribute__', "JSON.parse('\"data-tenquill-drag-region\"')")
    .replace('__TEMPLATE_double_click_action__', `JSON.parse('"${action}"')`)
    .replace('__TEMPLATE_double_click_on_release__', String(onRelease))
  vm.runInNewContext(rendered, context)
  function fire(type, target, { detail = 1, button = 0, x = 5, y = 5 } = {}) {
    const pathToRoot = []
    for (let node = target; node; node = node.parent) pathToRoot.push(node)
    pathToRoot.push(context.document, context.window)
    const event = {
      target, detail, button, clientX: x, clientY: y, defaultPrevented: false,
      composedPath: () => pathToRoot,
      preventDefault() { this.defaultPrevented = true },
      stopImmediatePropagation() {},
    }
    listeners[type](event)
    return event
  }
  return { calls, fire }
}

const attr = 'data-tenquill-drag-region'
// Each fixture builds a tree and names the element pressed.
const walk = [
  ['a marked element itself', () => { const t = new HTMLElement('DIV', { [attr]: '' }); return t }, true],
  ['"true" on the element itself', () => new HTMLElement('DIV', { [attr]: 'true' }), true],
  ['a child of an element marked ""', () => { const c = new HTMLElement('SPAN'); new HTMLElement('DIV', { [attr]: '' }, [c]); return c }, false],
  ['a child inside "deep"', () => { const c = new HTMLElement('SPAN'); new HTMLElement('DIV', { [attr]: 'deep' }, [c]); return c }, true],
  ['a button inside "deep"', () => { const b = new HTMLElement('BUTTON'); new HTMLElement('DIV', { [attr]: 'deep' }, [b]); return b }, false],
  ['a marked button inside "deep"', () => { const b = new HTMLElement('BUTTON', { [attr]: '' }); new HTMLElement('DIV', { [attr]: 'deep' }, [b]); return b }, true],
  ['a role=tab inside "deep"', () => { const b = new HTMLElement('DIV', { role: 'tab' }); new HTMLElement('DIV', { [attr]: 'deep' }, [b]); return b }, false],
  ['tabindex -1 inside "deep" is not clickable', () => { const b = new HTMLElement('DIV', { tabindex: '-1' }); new HTMLElement('DIV', { [attr]: 'deep' }, [b]); return b }, true],
  ['contenteditable inside "deep"', () => { const b = new HTMLElement('DIV', { contenteditable: '' }); new HTMLElement('DIV', { [attr]: 'deep' }, [b]); return b }, false],
  ['"false" inside "deep" blocks', () => { const c = new HTMLElement('SPAN'); const f = new HTMLElement('DIV', { [attr]: 'false' }, [c]); new HTMLElement('DIV', { [attr]: 'deep' }, [f]); return c }, false],
  ['"false" on the element itself', () => new HTMLElement('DIV', { [attr]: 'false' }), false],
  ['no attribute anywhere', () => { const c = new HTMLElement('SPAN'); new HTMLElement('DIV', {}, [c]); return c }, false],
]

for (const [name, build, dragged] of walk) {
  const { calls, fire } = page()
  const event = fire('mousedown', build())
  assert.deepEqual(calls, dragged ? ['plugin:window|start_dragging'] : [], name)
  assert.equal(event.defaultPrevented, dragged, name + ' (default prevented)')
}

{
  const { calls, fire } = page()
  const region = new HTMLElement('DIV', { [attr]: '' })
  fire('mousedown', region, { button: 2 })
  fire('mousedown', region, { detail: 3 })
  assert.deepEqual(calls, [], 'other buttons and triple clicks')
  fire('mousedown', region, { detail: 2 })
  assert.deepEqual(calls, ['plugin:window|internal_toggle_maximize'], 'a double click acting on its press toggles at once')
}

{
  const { calls, fire } = page({ onRelease: true })
  const region = new HTMLElement('DIV', { [attr]: 'deep' })
  const press = fire('mousedown', region, { detail: 2, x: 10, y: 10 })
  assert.equal(press.defaultPrevented, false, 'a double-click press acting on its release only remembers')
  assert.deepEqual(calls, [], 'nothing on the press')
  fire('mouseup', region, { detail: 2, x: 11, y: 10 })
  assert.deepEqual(calls, [], 'the pointer moved: no toggle')
  fire('mousedown', region, { detail: 2, x: 10, y: 10 })
  fire('mouseup', region, { detail: 2, x: 10, y: 10 })
  assert.deepEqual(calls, ['plugin:window|internal_toggle_maximize'], 'released in place: toggle')
  fire('mouseup', region, { detail: 2, x: 10, y: 10 })
  assert.equal(calls.length, 1, 'a release without its press does nothing')
}
for (const [action, expected] of [['minimize', ['plugin:window|minimize']], ['none', []]]) {
  const { calls, fire } = page({ action })
  const region = new HTMLElement('DIV', { [attr]: '' })
  const press = fire('mousedown', region, { detail: 2 })
  assert.deepEqual(calls, expected, `the desktop's double click: ${action}`)
  assert.equal(press.defaultPrevented, true, `${action}: the press is the region's`)
}
console.log('drag region: all cases passed')
