'use strict';
// The preview page: a panel built from the effect's description, the look (values that
// differ from their defaults, and keys) kept by the server, and the frame it renders.

const $ = (id) => document.getElementById(id);
const state = {
  effect: null,    // the description from /api/effect
  look: null,      // {effect, version, values: {name: text}, keys: {name: {frame: text}}}
  frame: 0,
  rows: new Map(), // name -> {param, row, show(text)}
  request: 0,      // the newest frame request; older answers are dropped
  done: 0,         // the newest request answered (shown or failed)
  playing: false,
};
const interpolated = new Set(['double', 'double2d', 'double3d', 'rgb', 'rgba']);

function showStatus(text) { $('status').textContent = text || ''; }

async function api(path, options) {
  const response = await fetch(path, options);
  const json = response.headers.get('Content-Type') === 'application/json';
  const body = json ? await response.json() : await response.blob();
  return { response, body };
}

function parts(text) { return String(text).split(',').map(Number); }

// The value of `name` at `frame`, as the host gives it: keys blend linearly for doubles and
// colours and hold the earlier key for the rest; the nearest key holds outside them.
function valueAt(name, frame) {
  const param = state.rows.get(name).param;
  const keys = state.look.keys[name];
  if (!keys) { return name in state.look.values ? state.look.values[name] : param.default; }
  const frames = Object.keys(keys).map(Number).sort((a, b) => a - b);
  if (frame <= frames[0]) { return keys[frames[0]]; }
  if (frame >= frames[frames.length - 1]) { return keys[frames[frames.length - 1]]; }
  let i = 0;
  while (frames[i + 1] <= frame) { i += 1; }
  const [a, b] = [frames[i], frames[i + 1]];
  if (frame === a || !interpolated.has(param.type)) { return keys[a]; }
  const t = (frame - a) / (b - a);
  const [va, vb] = [parts(keys[a]), parts(keys[b])];
  return va.map((v, c) => v + (vb[c] - v) * t).join(',');
}

function refreshRow(name) {
  const entry = state.rows.get(name);
  const keyed = name in state.look.keys;
  entry.row.classList.toggle('changed', keyed || name in state.look.values);
  entry.row.classList.toggle('keyed', keyed);
  if (entry.keyButton) {
    const here = keyed && String(state.frame) in state.look.keys[name];
    entry.keyButton.classList.toggle('on', here);
    entry.keyButton.title = here ? 'Delete the key at this frame' : 'Set a key at this frame';
  }
  entry.show(valueAt(name, state.frame));
}

function refreshAll() {
  for (const name of state.rows.keys()) { refreshRow(name); }
  $('frame-slider').value = state.frame;
  $('frame-number').textContent = state.frame;
}

async function sendLook(look) {
  const { response, body } = await api('/api/look', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(look),
  });
  if (!response.ok) {
    showStatus(body.error);
    refreshAll(); // the controls go back to the look the server kept
    return false;
  }
  showStatus('');
  state.look = body.look;
  $('command').textContent = body.command;
  refreshAll();
  requestFrame();
  return true;
}

function copyLook() { return JSON.parse(JSON.stringify(state.look)); }

// A control's new value: a key at this frame when the parameter is keyed, else its value.
function changed(name, text) {
  const look = copyLook();
  if (name in look.keys) {
    look.keys[name][state.frame] = text;
  } else {
    look.values[name] = text;
  }
  sendLook(look);
}

function toggleKey(name) {
  const look = copyLook();
  const keys = look.keys[name] || {};
  if (String(state.frame) in keys) {
    const value = keys[state.frame];
    delete keys[state.frame];
    if (Object.keys(keys).length === 0) {
      delete look.keys[name];
      look.values[name] = value; // the look stays as it was at this frame
    }
  } else {
    keys[state.frame] = valueAt(name, state.frame);
    look.keys[name] = keys;
    delete look.values[name];
  }
  sendLook(look);
}

function reset(name) {
  const look = copyLook();
  delete look.values[name];
  delete look.keys[name];
  sendLook(look);
}

function element(tag, props = {}, children = []) {
  const node = Object.assign(document.createElement(tag), props);
  for (const child of children) { node.append(child); }
  return node;
}

function finite(list, index) { return list && list[index] !== null && list[index] !== undefined ? list[index] : null; }

function numberField(param, index, onInput) {
  const field = element('input', { type: 'number', step: param.integer ? 1 : 'any' });
  const low = finite(param.min, index);
  const high = finite(param.max, index);
  if (low !== null) { field.min = low; }
  if (high !== null) { field.max = high; }
  field.addEventListener('change', onInput);
  return field;
}

// The control of one parameter type, and how it shows a value given as --set text.
function makeControl(param) {
  const name = param.name;
  const box = element('span', { className: 'control' });
  const type = param.type;
  if (type === 'boolean') {
    const check = element('input', { type: 'checkbox' });
    check.addEventListener('change', () => changed(name, check.checked ? 'true' : 'false'));
    box.append(check);
    return { box, show: (text) => { check.checked = text === 'true' || text === '1'; } };
  }
  if (type === 'choice') {
    const select = element('select', {}, param.options.map((o) => element('option', { value: o, textContent: o })));
    select.addEventListener('change', () => changed(name, select.value));
    box.append(select);
    return {
      box,
      show: (text) => {
        select.value = param.options.includes(text) ? text : param.options[Number(text)];
      },
    };
  }
  if (type === 'string' || type === 'custom') {
    const field = element('input', { type: 'text' });
    field.addEventListener('change', () => changed(name, field.value));
    box.append(field);
    return { box, show: (text) => { field.value = text; } };
  }
  const count = param.components;
  const fields = [];
  const send = () => changed(name, fields.map((f) => f.value).join(','));
  for (let i = 0; i < count; i += 1) { fields.push(numberField(param, i, send)); }
  let slider = null;
  let picker = null;
  if (count === 1) {
    const low = finite(param.displayMin, 0) ?? finite(param.min, 0) ?? 0;
    const high = finite(param.displayMax, 0) ?? finite(param.max, 0) ?? Math.max(1, 2 * Number(param.default));
    slider = element('input', { type: 'range', min: low, max: high, step: param.integer ? 1 : (high - low) / 1000 });
    slider.addEventListener('change', () => changed(name, slider.value));
    box.append(slider);
  }
  if (type === 'rgb' || type === 'rgba') {
    picker = element('input', { type: 'color' });
    picker.addEventListener('change', () => {
      const rgb = [1, 3, 5].map((at) => parseInt(picker.value.substr(at, 2), 16) / 255);
      const text = rgb.concat(count === 4 ? [fields[3].value] : []).join(',');
      changed(name, text);
    });
    box.append(picker);
  }
  if (count > 1) { box.classList.add('vector'); }
  box.append(...fields);
  return {
    box,
    show: (text) => {
      const values = parts(text);
      fields.forEach((f, i) => { f.value = values[i]; });
      if (slider) { slider.value = values[0]; }
      if (picker) {
        picker.value = '#' + values.slice(0, 3).map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255)
          .toString(16).padStart(2, '0')).join('');
      }
    },
  };
}

function makeRow(param) {
  const row = element('div', { className: 'param' });
  row.dataset.name = param.name;
  row.append(element('label', { textContent: param.label || param.name, title: param.hint || param.name }));
  const control = makeControl(param);
  row.append(control.box);
  let keyButton = null;
  if (param.animates) {
    keyButton = element('button', { className: 'key', textContent: '\u25C6' });
    keyButton.addEventListener('click', () => toggleKey(param.name));
    row.append(keyButton);
  } else {
    row.append(element('span'));
  }
  const resetButton = element('button', { className: 'reset', textContent: '\u21BA', title: 'Back to the default' });
  resetButton.addEventListener('click', () => reset(param.name));
  row.append(resetButton);
  state.rows.set(param.name, { param, row, show: control.show, keyButton });
  return row;
}

// Groups hold their children; pages, when the effect describes them, are tabs of the panel.
function buildPanel(params) {
  const byName = new Map(params.map((p) => [p.name, p]));
  const placed = new Set();
  const build = (param) => {
    placed.add(param.name);
    if (param.type === 'group') {
      const details = element('details', { open: param.open }, [element('summary', { textContent: param.label || param.name, title: param.hint || '' })]);
      details.dataset.name = param.name;
      for (const child of params) {
        if (child.parent === param.name && !placed.has(child.name)) { details.append(build(child)); }
      }
      return details;
    }
    if (!('default' in param)) { return element('span'); } // push buttons: nothing to set
    return makeRow(param);
  };
  const pages = params.filter((p) => p.type === 'page');
  const holder = $('params');
  const top = (p) => p.type !== 'page' && !placed.has(p.name) && (!p.parent || !byName.has(p.parent));
  if (pages.length === 0) {
    for (const p of params) { if (top(p)) { holder.append(build(p)); } }
    return;
  }
  const tabs = $('pages');
  pages.forEach((page, index) => {
    const sheet = element('div', { hidden: index !== 0 });
    for (const child of page.children) {
      const p = byName.get(child);
      if (p && !placed.has(p.name)) { sheet.append(build(p)); }
    }
    const tab = element('button', { textContent: page.label || page.name, className: index === 0 ? 'current' : '' });
    tab.addEventListener('click', () => {
      for (const other of holder.children) { other.hidden = other !== sheet; }
      for (const other of tabs.children) { other.classList.toggle('current', other === tab); }
    });
    tabs.append(tab);
    holder.append(sheet);
  });
  const rest = element('div');
  for (const p of params) { if (top(p)) { rest.append(build(p)); } }
  if (rest.children.length) { holder.firstChild.append(rest); }
}

let shownUrl = null;
async function requestFrame() {
  const ticket = ++state.request;
  const frame = state.frame;
  const { response, body } = await api('/api/frame?frame=' + frame);
  if (ticket !== state.request || response.status === 409) { return false; }
  if (!response.ok) {
    showStatus((body.status ? body.status + ': ' : '') + body.error);
    $('render-time').textContent = '';
    state.done = ticket;
    return false;
  }
  showStatus('');
  const seconds = Number(response.headers.get('X-Render-Seconds'));
  const count = Number(response.headers.get('X-Frames-Rendered'));
  $('render-time').textContent = count === 0 ? '' : `render ${(seconds * 1000).toFixed(1)} ms` + (count > 1 ? ` (${count} frames)` : '');
  if (shownUrl) { URL.revokeObjectURL(shownUrl); }
  shownUrl = URL.createObjectURL(body);
  state.shown = { frame, png: body };
  await new Promise((done) => { $('frame').onload = done; $('frame').onerror = done; $('frame').src = shownUrl; });
  fit();
  state.done = ticket;
  if ($('wipe-on').checked) { $('source-frame').src = '/api/source?frame=' + frame; }
  return true;
}

// Fit: the frame as large as the viewer holds it; 1:1: one image pixel per screen pixel.
function fit() {
  const image = $('frame');
  if (!image.naturalWidth) { return; }
  const viewer = $('viewer');
  const scale = $('actual-size').checked ? 1 / devicePixelRatio
    : Math.min(viewer.clientWidth / image.naturalWidth, viewer.clientHeight / image.naturalHeight);
  image.style.width = `${Math.floor(image.naturalWidth * scale)}px`;
  image.style.height = `${Math.floor(image.naturalHeight * scale)}px`;
}

function goTo(frame) {
  const { first, last } = state.effect.frames;
  state.frame = Math.min(last, Math.max(first, frame));
  refreshAll();
  return requestFrame();
}

async function play() {
  state.playing = !state.playing;
  $('play').innerHTML = state.playing ? '&#10074;&#10074;' : '&#9654;';
  while (state.playing && state.frame < state.effect.frames.last) {
    if (!(await goTo(state.frame + 1))) { break; }
  }
  state.playing = false;
  $('play').innerHTML = '&#9654;';
}

function wipe() {
  const on = $('wipe-on').checked;
  $('stage').classList.toggle('wipe', on);
  $('source-frame').style.clipPath = `inset(0 ${100 - Number($('wipe').value)}% 0 0)`;
  if (on) { $('source-frame').src = '/api/source?frame=' + state.frame; }
}

async function copyCommand() {
  const text = $('command').textContent;
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const range = document.createRange();
    range.selectNodeContents($('command'));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    document.execCommand('copy');
  }
}

async function start() {
  const effect = await api('/api/effect');
  const look = await api('/api/look');
  if (!effect.response.ok || !look.response.ok) {
    showStatus((effect.body.error || look.body.error) || 'the server refused the page');
    return;
  }
  state.effect = effect.body;
  state.look = look.body.look;
  state.frame = state.effect.frames.first;
  $('effect-label').textContent = state.effect.label || state.effect.identifier;
  $('command').textContent = look.body.command;
  const slider = $('frame-slider');
  slider.min = state.effect.frames.first;
  slider.max = state.effect.frames.last;
  slider.addEventListener('change', () => goTo(Number(slider.value)));
  $('step-back').addEventListener('click', () => goTo(state.frame - 1));
  $('step-forward').addEventListener('click', () => goTo(state.frame + 1));
  $('play').addEventListener('click', play);
  $('actual-size').addEventListener('change', fit);
  window.addEventListener('resize', fit);
  $('wipe-on').addEventListener('change', wipe);
  $('wipe').addEventListener('input', wipe);
  $('copy-command').addEventListener('click', copyCommand);
  $('reset-all').addEventListener('click', () => sendLook({ ...copyLook(), values: {}, keys: {} }));
  $('load-preset-button').addEventListener('click', () => $('load-preset').click());
  $('load-preset').addEventListener('change', async () => {
    const file = $('load-preset').files[0];
    if (!file) { return; }
    const { response, body } = await api('/api/look', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: await file.text(),
    });
    $('load-preset').value = '';
    if (!response.ok) { showStatus(body.error); return; }
    state.look = body.look;
    $('command').textContent = body.command;
    refreshAll();
    requestFrame();
  });
  buildPanel(state.effect.params);
  refreshAll();
  wipe();
  requestFrame();
}

start();
