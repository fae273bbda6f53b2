// The default network file (nets/vantelo-default.nnue), carried in
// the binary so that the engine works from any directory. VANTELO_NET_FILE is its path.
        .section .rodata
        .balign 64
        .globl vantelo_default_net
        .type vantelo_default_net, @object
        .globl vantelo_default_net_end
        .type vantelo_default_net_end, @object
vantelo_default_net:
        .incbin VANTELO_NET_FILE
vantelo_default_net_end:
        .size vantelo_default_net, vantelo_default_net_end - vantelo_default_net

// No executable stack for the objects that link this one.
        .section .note.GNU-stack,"",@progbits
