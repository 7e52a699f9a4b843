// A script that stops with an error, to show what the engine prints.
function turnPage(book) {
    return book.pages[3];
}
function readChapter() {
    local book = {pages = [1, 2]};
    local page = turnPage(book);
    return page;
}
print("before the error\n");
readChapter();
