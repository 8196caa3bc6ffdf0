// The stub page: the product word and the coin mark's place, drawn as a
// one-pixel data: picture (the real front-end replaces all of this).
const root = document.getElementById("root");
const title = document.createElement("h1");
title.textContent = "Solvenby";
const mark = document.createElement("img");
mark.alt = "";
mark.src =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGPQO1MIAAKXAWy8o8h8AAAAAElFTkSuQmCC";
root.append(title, mark);
