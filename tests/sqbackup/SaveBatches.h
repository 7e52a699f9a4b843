#pragma once
// A game's main loop that saves batch after batch, each asked for once the last has been written,
// saying "t:asked N" for batch N: an end that comes from outside finds a batch being written, and
// the slots must then hold the last batch said. The game defines `backup` and saveAll(v), which
// asks every segment to save v.
inline constexpr const char* kSaveBatches =
    "local n = 0;\n"
    "while (true) {\n"
    "  if (!backup.getRunning()) {\n"
    "    n += 1;\n"
    "    saveAll(n);\n"
    "    print(\"t:asked \" + n + \"\\n\");\n"
    "  }\n"
    "  wait(0);\n"
    "}\n";
