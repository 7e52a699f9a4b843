local p = 5
print(--67 + ++(3 + 4) + --p--)
