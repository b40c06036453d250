'use strict';
// The fault options (--drop, --error, --delay) applied to present-value
// reads of the analog inputs. Each request that reads an instance's present
// value (ReadProperty, or ReadPropertyMultiple by name, all or required) is
// counted once for that instance. A rule without count applies to every such
// request, one with count to the first `count`.

const ruleApplies = (rule, n) => rule !== undefined && (rule.count === undefined || n <= rule.count);

class Faults {
  // `rules`: { drop, error, delay }, each a Map instance -> rule.
  constructor(rules) {
    this._rules = rules;
    this._counts = new Map();
  }

  // Counts a request reading the present value of `instances` and says what
  // to do with it: the instances whose drop rule applies (the request is
  // ignored when there is any), those to answer with an error, and the delay
  // in milliseconds (the longest that applies) or undefined.
  decide(instances) {
    const verdict = { dropped: [], errors: new Set(), delayMs: undefined };
    for (const instance of new Set(instances)) {
      const n = (this._counts.get(instance) || 0) + 1;
      this._counts.set(instance, n);
      if (ruleApplies(this._rules.drop.get(instance), n)) verdict.dropped.push(instance);
      if (ruleApplies(this._rules.error.get(instance), n)) verdict.errors.add(instance);
      const delay = this._rules.delay.get(instance);
      if (ruleApplies(delay, n)) verdict.delayMs = Math.max(verdict.delayMs ?? 0, delay.ms);
    }
    return verdict;
  }
}

module.exports = { Faults };
