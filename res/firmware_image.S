/* The firmware image, stored read-only in the executable and sent unchanged. */
    .section .rdata,"dr"
    .p2align 4
    .globl g_firmwareImage
g_firmwareImage:
    .incbin FIRMWARE_FILE
g_firmwareImageEnd:
    .if (g_firmwareImageEnd - g_firmwareImage) != 465920
    .error "firmware image must be 465920 bytes"
    .endif
