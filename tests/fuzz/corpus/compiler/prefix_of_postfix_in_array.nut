local u = [1, --e--]
