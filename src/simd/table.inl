// The table of one instruction set's kernels. Included last inside its
// namespace; no #include here.

const KernelTable kKernels = {
    copyPlain<Scan::Head>, copyPlain<Scan::Strip>, joinPlain<false>, joinPlain<true>, findHyphen, scanWhitespace,
};
