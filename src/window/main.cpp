// SPDX-License-Identifier: MIT
#include "app/settingslocation.h"
#include "window/runclient.h"

int main(int argc, char *argv[])
{
    // The copy that an install puts in place never keeps files beside itself.
#ifdef SKIRMISH_INSTALLED_COPY
    return runClient(argc, argv, ProgramCopy::Installed);
#else
    return runClient(argc, argv, ProgramCopy::OwnBuild);
#endif
}
