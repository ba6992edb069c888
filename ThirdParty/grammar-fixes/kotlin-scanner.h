/* Included ahead of tree-sitter-kotlin's scanner.c. Serialising an empty scanner stack calls
 * memcpy(buffer, NULL, 0), which C leaves undefined (and UBSan reports): skip empty copies. */
#include <string.h>
#define memcpy(destination, source, count) ((count) ? memcpy((destination), (source), (count)) : (destination))
