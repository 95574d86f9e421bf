// Edge-ish coverage for the fuzz driver: gcc's trace-pc hook counts each
// call site in a bitmap the driver reads through ctypes.
#include <stdint.h>
#include <string.h>
#define MAP_SIZE (1u << 16)
unsigned char lorvex_cov_map[MAP_SIZE];
static uintptr_t prev;
void __sanitizer_cov_trace_pc(void) {
    uintptr_t pc = (uintptr_t)__builtin_return_address(0);
    uintptr_t cur = (pc >> 4) ^ (pc << 8);
    lorvex_cov_map[(cur ^ prev) & (MAP_SIZE - 1)]++;
    prev = cur >> 1;
}
unsigned char* lorvex_cov_get(void) { return lorvex_cov_map; }
void lorvex_cov_reset(void) { memset(lorvex_cov_map, 0, MAP_SIZE); prev = 0; }
