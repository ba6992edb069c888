// Shapes.
import { readFile } from "fs";

export interface Shape {
  area(): number;
}

type Id = string | number;

abstract class Base {
  abstract name(): string;
}

export class Circle extends Base implements Shape {
  constructor(private readonly radius: number) {
    super();
  }

  area(): number {
    return Math.PI * this.radius ** 2;
  }

  name(): string {
    return `circle ${this.radius}`;
  }
}

export const make = (r: number): Circle => new Circle(r);

function describe(s: Shape): void {
  console.log(s.area(), true, null);
}
