// Recursive calls: every call goes through a global lookup and a new frame.
function fib(n) {
  if (n < 2) return n;
  return fib(n - 1) + fib(n - 2);
}
print("fib(32) = " + fib(32) + "\n");
