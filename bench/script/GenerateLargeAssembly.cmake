# Writes the C# source of a large assembly (about 2 MiB compiled): CLASSES classes of twelve
# small methods each. Run with cmake -DOUT=<file.cs> -DCLASSES=<n> -P GenerateLargeAssembly.cmake
set(text "// Generated: a large assembly for the loading benchmark.\nnamespace Large {\n")
foreach(c RANGE 1 ${CLASSES})
  string(APPEND text "public class C${c} { public int f; public string s = \"text${c}\";\n")
  foreach(m RANGE 1 12)
    string(APPEND text "  public int M${m}(int a, int b) { int x = a * ${m} + b; if (x > ${c}) x -= b; return x + f + s.Length; }\n")
  endforeach()
  string(APPEND text "}\n")
endforeach()
string(APPEND text "}\n")
file(WRITE ${OUT} "${text}")
