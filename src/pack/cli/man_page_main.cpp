// Writes carrier-pack's man page at build time: the page's text with the options of carrier-pack
// build, from the table of options, in place of its line "@OPTIONS@".
//   carrier_pack_man TEMPLATE OUT
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "pack/cli/option_table.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::ostringstream page;
    int placed = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == "@OPTIONS@") {
            page << carrier::pack::cli::manOptions();
            ++placed;
        } else {
            page << line << '\n';
        }
    }
    if (placed != 1) {
        std::fprintf(stderr, "%s: %s must hold the line @OPTIONS@ once\n", argv[0], argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << page.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
