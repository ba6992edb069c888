// Utilities.
import { readFile } from "fs";

export class Store {
  constructor(items) {
    this.items = items;
  }

  count() {
    return this.items.length;
  }
}

function* ids() {
  yield 1;
}

const double = (x) => x * 2;
const square = function (x) { return x * x; };
let total = 0;
