// The table of one instruction set's markup kernels. Included last inside
// its namespace; no #include here.

const MarkupKernelTable kMarkupKernels = {classifyMarkup, packKept};
