// Whether this browser runs WebAssembly SIMD128: a module of one function that uses it (the
// cipher's i8x16.swizzle), valid exactly where SIMD is. The page picks its module by it.
'use strict';

// f() = v128.any_true(i8x16.swizzle(i8x16.splat(1), i8x16.splat(0))), which is 1.
const kSimdProbe = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // "\0asm", version 1
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7f,  // types: () -> i32
  0x03, 0x02, 0x01, 0x00,  // functions: one of type 0
  0x07, 0x05, 0x01, 0x01, 0x66, 0x00, 0x00,  // exports: "f", function 0
  0x0a, 0x10, 0x01, 0x0e, 0x00,  // code: one body of 14 bytes, no locals
  0x41, 0x01, 0xfd, 0x0f,  // i32.const 1, i8x16.splat
  0x41, 0x00, 0xfd, 0x0f,  // i32.const 0, i8x16.splat
  0xfd, 0x0e,  // i8x16.swizzle
  0xfd, 0x53,  // v128.any_true
  0x0b,  // end
]);

// True when WebAssembly SIMD128 is there.
function hasWasmSimd() {
  return typeof WebAssembly === 'object' && WebAssembly.validate(kSimdProbe);
}
