#!/bin/bash
# Greets everyone.
name="world"
greet() {
  echo "hello $name" 42
}
if [ -n "$name" ]; then
  greet
fi
