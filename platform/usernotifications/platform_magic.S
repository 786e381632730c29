// The cut-down magic database that the build makes (make_platform_magic.cc), carried in the
// program's read-only data: only the pages that a type check reads come into memory.
// NE_PLATFORM_MAGIC_FILE is the quoted path of the file, from CMake.
        .section .rodata.ne_platform_magic, "a"
        .balign 8
        .globl ne_platform_magic_begin
        .type ne_platform_magic_begin, @object
ne_platform_magic_begin:
        .incbin NE_PLATFORM_MAGIC_FILE
        .globl ne_platform_magic_end
        .type ne_platform_magic_end, @object
ne_platform_magic_end:
        .section .note.GNU-stack, "", @progbits
