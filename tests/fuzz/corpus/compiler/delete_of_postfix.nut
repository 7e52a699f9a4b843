delete t.x++
