#include <stdio.h>

/* A point on the plane. */
struct point {
  int x;
  int y;
};

typedef struct point point_t;

enum color { RED, GREEN };

int add(int a, int b);

static int add(int a, int b) {
  return a + b;
}

int main(void) {
  printf("%d\n", add(1, 2));
  return 0;
}
