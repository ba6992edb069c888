<?php

namespace Demo;

interface Shape
{
    public function area(): float;
}

trait Named
{
    public function name(): string { return "shape"; }
}

enum Suit
{
    case Hearts;
}

class Square implements Shape
{
    use Named;

    private float $side = 1.0;

    public function area(): float
    {
        return $this->side * $this->side;
    }
}

function make(float $side): Square
{
    return new Square();
}
