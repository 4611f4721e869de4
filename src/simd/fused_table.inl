// The table of one instruction set's fused kernels. Included last inside its
// namespace; no #include here.

const FusedKernelTable kFusedKernels = {
    {fusedHead<WhitespaceMode::CollapseSpaces>, fusedHead<WhitespaceMode::DropTabs>,
     fusedHead<WhitespaceMode::CollapseSpacesDropTabs>},
    {
        {fusedBody<WhitespaceMode::CollapseSpaces, BodyMode::StripComments>,
         fusedBody<WhitespaceMode::CollapseSpaces, BodyMode::JoinLines>,
         fusedBody<WhitespaceMode::CollapseSpaces, BodyMode::StripCommentsJoinLines>},
        {fusedBody<WhitespaceMode::DropTabs, BodyMode::StripComments>,
         fusedBody<WhitespaceMode::DropTabs, BodyMode::JoinLines>,
         fusedBody<WhitespaceMode::DropTabs, BodyMode::StripCommentsJoinLines>},
        {fusedBody<WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripComments>,
         fusedBody<WhitespaceMode::CollapseSpacesDropTabs, BodyMode::JoinLines>,
         fusedBody<WhitespaceMode::CollapseSpacesDropTabs, BodyMode::StripCommentsJoinLines>},
    },
};
