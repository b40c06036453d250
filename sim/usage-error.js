'use strict';
// A bad command line or a bad input file (device description, trace): sim.js
// prints the message and exits with status 2.
class UsageError extends Error {}

module.exports = { UsageError };
