// mpaplay: plays an MPEG audio file, or writes it as raw PCM (-s) or a WAV file (-p).
//
//   mpaplay [-c] [-d] [-f scale] [-l] [-p file.wav] [-r] [-s] [-v] file
#include <cstdio>

#include "mpa_player.h"

int main(int argc, char** argv) {
    if (!MpaParseCommandLine(argc, argv, &g_mpaPlayerArgs)) {
        if (argc < 2 || (argv[1][0] == '-' && argv[1][1] == 'h'))
            std::fprintf(stderr, "usage: mpaplay [-c] [-d] [-f scale] [-l] [-p file.wav] [-r] [-s] [-v] file\n");
        return 1;
    }
    return MpaDecodeLoop(&g_mpaPlayerArgs) == 0 ? 0 : 1;
}
