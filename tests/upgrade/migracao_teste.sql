-- Test fixture: a migration of the kind a release adds, applied after this tree's
-- own ones by tst_upgrade (never by the product): a column with a default on the
-- items, an index, a table, routines (one whose body writes rows: only a statement of
-- the migration's own that rewrites stored rows needs saying so).
alter table kolva_ven.requisicao_produto_item
    add column conferido numeric(1) not null default 0;
create index ix_requisicao_produto_item_conferido
    on kolva_ven.requisicao_produto_item (id_requisicao_produto) where conferido = 0;
create table kolva.teste_conferencia (
    id_requisicao_produto_item bigint not null,
    conferido_em timestamp(0) without time zone not null default localtimestamp(0),
    constraint pk_teste_conferencia primary key (id_requisicao_produto_item)
);
create function kolva.teste_itens_a_conferir(p_requisicao numeric)
returns bigint language sql stable as $$
    select count(*) from kolva_ven.requisicao_produto_item
     where id_requisicao_produto = p_requisicao and conferido = 0
$$;
create function kolva.teste_marca_conferido(p_item bigint)
returns void language sql as $$
    update kolva_ven.requisicao_produto_item set conferido = 1 where id_requisicao_produto_item = p_item;
    insert into kolva.teste_conferencia (id_requisicao_produto_item) values (p_item);
$$;
