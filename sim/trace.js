'use strict';
// Recorded present values (--trace FILE.csv). The file is plain CSV of
// numbers: a header "t,INSTANCE,INSTANCE,..." (time offset in seconds, then
// one column per analog input), then one row per sample. Blank lines are
// skipped; there is no quoting (no cell can need it).
//
// Row times start at 0 and increase. Each row's values hold from its time
// until the next row's; the last row holds as long as the one before it (one
// more sample period), which is where the trace ends. Numbers only, so the
// rows are split by hand rather than with a CSV library.

const fs = require('fs');
const { UsageError } = require('./usage-error');

const NUMBER = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;

// A problem at a line of the file.
class TraceError extends Error {
  constructor(line, message) {
    super(message);
    this.line = line;
  }
}

// `exists(instance)` says whether the device has that analog input.
function parseTrace(text, exists) {
  const lines = text.split(/\r?\n/).map((line, i) => ({ number: i + 1, cells: line.split(',').map((c) => c.trim()) }));
  const content = lines.filter((l) => l.cells.some((c) => c !== ''));
  if (content.length === 0) throw new TraceError(1, 'empty trace');
  const [header, ...rows] = content;
  const instances = headerInstances(header, exists);
  const times = [];
  const values = rows.map((row) => {
    const [t, ...numbers] = rowNumbers(row, instances.length + 1);
    const previous = times[times.length - 1];
    if (previous === undefined && t !== 0) throw new TraceError(row.number, `the first row's time must be 0, not ${t}`);
    if (previous !== undefined && !(t > previous)) throw new TraceError(row.number, `time ${t} does not come after ${previous}`);
    times.push(t);
    return numbers;
  });
  if (times.length < 2) throw new TraceError(content[content.length - 1].number, 'a trace needs two rows at least');
  const period = times[times.length - 1] - times[times.length - 2];
  return { instances, times, values, length: times[times.length - 1] + period };
}

function rowNumbers(row, width) {
  if (row.cells.length !== width) throw new TraceError(row.number, `${row.cells.length} cells, the header has ${width}`);
  return row.cells.map((cell, i) => {
    if (!NUMBER.test(cell)) throw new TraceError(row.number, `cell ${i + 1}: not a number: "${cell}"`);
    return Number(cell);
  });
}

function headerInstances(header, exists) {
  const [first, ...columns] = header.cells;
  if (first !== 't') throw new TraceError(header.number, `the header must start with "t", not "${first}"`);
  if (columns.length === 0) throw new TraceError(header.number, 'the header names no instance');
  const instances = [];
  columns.forEach((cell, i) => {
    const instance = /^\d+$/.test(cell) ? Number(cell) : NaN;
    if (!exists(instance)) throw new TraceError(header.number, `column ${i + 2}: "${cell}" is no analog input of the device`);
    if (instances.includes(instance)) throw new TraceError(header.number, `column ${i + 2}: ${instance} given twice`);
    instances.push(instance);
  });
  return instances;
}

function loadTrace(file, exists) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    throw new UsageError(`${file}: cannot read: ${e.message}`);
  }
  try {
    return parseTrace(text, exists);
  } catch (e) {
    if (!(e instanceof TraceError)) throw e;
    throw new UsageError(`${file}:${e.line}: ${e.message}`);
  }
}

// Index of the row that holds at t seconds (0 <= t), or -1 once the trace
// has ended; with `loop` the trace starts again at its end.
function rowAt(trace, t, loop) {
  const offset = loop ? t % trace.length : t;
  if (offset >= trace.length) return -1;
  let row = 0;
  while (row + 1 < trace.times.length && trace.times[row + 1] <= offset) row++;
  return row;
}

// The value of `instance` at t seconds, or undefined when the trace has no
// column for it. After the end the last row holds.
function traceValue(trace, instance, t, loop) {
  const column = trace.instances.indexOf(instance);
  if (column < 0) return undefined;
  const row = rowAt(trace, t, loop);
  return trace.values[row < 0 ? trace.values.length - 1 : row][column];
}

module.exports = { loadTrace, parseTrace, traceValue, rowAt };
