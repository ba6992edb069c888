/* Included ahead of tree-sitter-swift's scanner.c. Its scanner state is allocated with
 * calloc(0, sizeof(struct ScannerState)), zero bytes, and then written: give it at least one
 * element. The macro is defined after <stdlib.h> so that the library's own declaration stays intact. */
#include <stdlib.h>
#define calloc(count, size) calloc((count) ? (count) : 1, (size))
