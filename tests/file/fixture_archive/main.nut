print("hello from the packed script archive");
