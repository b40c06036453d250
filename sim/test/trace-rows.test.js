'use strict';
// Which trace row holds when, in-process: row times, the last row's period,
// the end, and --loop.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { parseTrace, rowAt, traceValue } = require('../trace');

const trace = parseTrace('t,22220,22223\n0,1,10\n2,2,20\n5,3,30\n', (i) => i === 22220 || i === 22223);

describe('Trace rows', () => {
  it('ends one last sample period after the last row', () => {
    assert.equal(trace.length, 8);
  });

  const cases = [
    [0, false, 0],
    [1.999, false, 0],
    [2, false, 1],
    [4.999, false, 1],
    [5, false, 2],
    [7.999, false, 2],
    [8, false, -1],
    [100, false, -1],
    [8, true, 0],
    [10.5, true, 1],
    [13, true, 2],
    [16, true, 0],
  ];
  for (const [t, loop, row] of cases) {
    it(`at ${t} s${loop ? ' looping' : ''} row ${row} holds`, () => {
      assert.equal(rowAt(trace, t, loop), row);
    });
  }

  it('gives each column its own values, the last row after the end, nothing for other instances', () => {
    assert.deepEqual([traceValue(trace, 22220, 3, false), traceValue(trace, 22223, 3, false)], [2, 20]);
    assert.equal(traceValue(trace, 22223, 9, false), 30);
    assert.equal(traceValue(trace, 22226, 3, false), undefined);
  });
});
