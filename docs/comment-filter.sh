#!/bin/sh
# Doxygen input filter: a header's plain "// " comment lines become "/// " documentation lines,
# shown as written (backslashes, at-signs, angle brackets and ampersands are not read as commands
# or markup); the comment right after "#pragma once" describes the file.
awk '
  after_pragma && /^\/\/ / { print "/// \\file" }
  { after_pragma = ($0 ~ /^#pragma once/) }
  /^[[:space:]]*\/\/[^\/!]/ {
    gsub(/\\/, "\\\\\\\\"); gsub(/@/, "\\@"); gsub(/</, "\\<"); gsub(/>/, "\\>"); gsub(/&/, "\\\\&")
    sub(/\/\//, "///")
  }
  { print }
' "$1"
