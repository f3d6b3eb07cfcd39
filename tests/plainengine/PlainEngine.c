/* The script engine's package as it comes, with none of the program's
 * settings or guards: the differential test runs ordinary programs here and
 * in the program's engine and compares what they give.
 *
 * Usage: zelto_plain_engine FILE
 * FILE holds programs, each ended by a NUL byte. Each runs on a fresh heap;
 * what it gives (its completion value as text, or "error: " and the thrown
 * value's text) goes to the standard output, ended by a NUL byte. */
#include "duktape.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* ReadAll(const char* path, size_t* size)
{
    FILE* f = fopen(path, "rb");
    char* data = NULL;
    size_t used = 0, room = 0;
    if (f == NULL)
        return NULL;
    for (;;)
    {
        if (used == room)
        {
            char* bigger;
            room = room != 0 ? room * 2 : 65536;
            bigger = (char*) realloc(data, room + 1);
            if (bigger == NULL)
            {
                free(data);
                fclose(f);
                return NULL;
            }
            data = bigger;
        }
        {
            const size_t got = fread(data + used, 1, room - used, f);
            if (got == 0)
                break;
            used += got;
        }
    }
    fclose(f);
    data[used] = 0;
    *size = used;
    return data;
}

static void Run(const char* code, size_t length)
{
    duk_context* ctx = duk_create_heap_default();
    const char* text;
    duk_size_t size = 0;
    if (ctx == NULL)
    {
        fputs("error: no heap", stdout);
        fputc(0, stdout);
        return;
    }
    if (duk_peval_lstring(ctx, code, length) != 0)
        fputs("error: ", stdout);
    text = duk_safe_to_lstring(ctx, -1, &size);
    fwrite(text, 1, size, stdout);
    fputc(0, stdout);
    duk_destroy_heap(ctx);
}

int main(int argc, char** argv)
{
    size_t size = 0, at = 0;
    char* programs;
    if (argc != 2)
    {
        fputs("usage: zelto_plain_engine FILE\n", stderr);
        return 2;
    }
    programs = ReadAll(argv[1], &size);
    if (programs == NULL)
    {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    while (at < size)
    {
        const size_t length = strlen(programs + at);
        Run(programs + at, length);
        at += length + 1;
    }
    free(programs);
    return fflush(stdout) == 0 ? 0 : 1;
}
