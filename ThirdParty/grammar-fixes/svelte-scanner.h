/* Included ahead of tree-sitter-svelte's scanner.c. Its tag hash map takes its table from calloc
 * but frees it with the scanner's arena allocator (za_Free), and the arena never returns it: take
 * the table from the arena (`A`, the allocator hashmap_create receives), so it goes with the scanner.
 * calloc has no other use in that scanner. */
#include <stdlib.h>
#include <string.h>
#define calloc(count, size) memset(za_Alloc(A, (count) * (size)), 0, (count) * (size))
