// The playground: filters the page in the input box (or a dropped file) with
// the modes chosen, shows the output, its size and the time taken, and both
// pages rendered in sandboxed frames (no scripts, no same origin). The modes
// are kept in the address (#w=2&b=6&safe=0), so a link keeps them.
'use strict';

const SAMPLE = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Harbour timetable</title>
<!-- head comments are kept: the body has not begun -->
<style> body { font-family: sans-serif; } li { margin: 0.2em 0; } </style>
</head>
<body>
<h1>Harbour ferries</h1>
<!-- TODO: winter timetable -->
<p>Ferries leave the north pier     every twenty minutes
from six in the morning until midnight.</p>
<ul>
\t<li>North pier &rarr; Island</li>
\t<li>Island &rarr; South quay</li>
</ul>
<p title="A   title">A quoted value:   its spaces go, unless the safe profile keeps them.</p>
<pre>
  A pre block:    its spaces and
  line breaks go too, unless the safe profile keeps them.
</pre>
</body>
</html>
`;

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();
const decoder = new TextDecoder();
let source = { bytes: new Uint8Array(0), name: '' };
let lastOutput = new Uint8Array(0);

function formatBytes(count) {
  if (count < 10000) return `${count} B`;
  if (count < 10e6) return `${(count / 1e3).toFixed(1)} kB`;
  return `${(count / 1e6).toFixed(1)} MB`;
}

function options() {
  return { whitespace: Number($('whitespace').value), body: Number($('body').value), safe: $('safe').checked };
}

function run() {
  const api = window.pagefilter;
  if (!api) return;
  const chosen = options();
  history.replaceState(null, '', `#w=${chosen.whitespace}&b=${chosen.body}&safe=${chosen.safe ? 1 : 0}`);
  let output;
  const start = performance.now();
  try {
    output = api.filter(source.bytes, chosen);
  } catch (error) {
    $('stats').textContent = error.message;
    $('stats').className = 'error';
    return;
  }
  const took = performance.now() - start;
  lastOutput = output;
  const text = decoder.decode(output);
  $('output').value = text;
  $('output').defaultValue = text; // also in the document, for tools that read it
  $('output-view').srcdoc = text;
  const saved = source.bytes.length - output.length;
  const percent = source.bytes.length ? ((100 * saved) / source.bytes.length).toFixed(1) : '0.0';
  $('stats').className = '';
  $('stats').textContent = `${formatBytes(source.bytes.length)} → ${formatBytes(output.length)} ` +
    `(${saved >= 0 ? '−' : '+'}${Math.abs(saved)} bytes, ${percent}% less) in ${took < 10 ? took.toFixed(2) : took.toFixed(0)} ms`;
}

function setSource(bytes, name, text) {
  source = { bytes, name };
  $('input-name').textContent = name ? `(${name})` : '';
  const shown = text ?? decoder.decode(bytes);
  if ($('input').value !== shown) $('input').value = shown;
  $('input-view').srcdoc = shown;
  run();
}

async function openFile(file) {
  if (!file) return;
  setSource(new Uint8Array(await file.arrayBuffer()), file.name);
}

function readHash() {
  const values = new URLSearchParams(location.hash.slice(1));
  const pick = (select, value) => {
    if (value !== null && [...select.options].some((option) => option.value === value)) select.value = value;
  };
  pick($('whitespace'), values.get('w'));
  pick($('body'), values.get('b'));
  if (values.has('safe')) $('safe').checked = values.get('safe') === '1';
}

function download() {
  const name = source.name ? source.name.replace(/(\.[^.]*)?$/, '.filtered$1') : 'page.filtered.html';
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([lastOutput], { type: 'text/html' }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

let typing = 0;
$('input').addEventListener('input', () => {
  clearTimeout(typing);
  typing = setTimeout(() => {
    const text = $('input').value;
    setSource(encoder.encode(text), '', text);
  }, 150);
});
for (const id of ['whitespace', 'body', 'safe']) $(id).addEventListener('change', run);
$('file').addEventListener('change', () => openFile($('file').files[0]));
$('sample').addEventListener('click', () => setSource(encoder.encode(SAMPLE), 'example', SAMPLE));
$('copy').addEventListener('click', () => navigator.clipboard?.writeText($('output').value));
$('download').addEventListener('click', download);
window.addEventListener('hashchange', () => { readHash(); run(); });

let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  event.preventDefault();
  dragDepth += 1;
  $('drop-hint').hidden = false;
});
document.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) $('drop-hint').hidden = true;
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  $('drop-hint').hidden = true;
  const file = event.dataTransfer?.files?.[0];
  if (file) openFile(file);
  else {
    const text = event.dataTransfer?.getData('text/plain');
    if (text) setSource(encoder.encode(text), '', text);
  }
});

readHash();
window.pagefilterReady.then(
  (api) => {
    api.filter(SAMPLE); // the first call compiles the code: keep that out of the time shown
    $('stats').textContent = `pagefilter ${api.version} ready`;
    setSource(encoder.encode(SAMPLE), 'example', SAMPLE);
  },
  (error) => {
    $('stats').textContent = `The filter could not be loaded: ${error}`;
    $('stats').className = 'error';
  },
);
